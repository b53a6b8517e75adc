<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name></name>
    <message id="text_1">
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message id="text_2">
        <source>Device Status</source>
        <translation>État de l'appareil</translation>
    </message>
    <message id="text_3">
        <source>MoCA Rates</source>
        <translation>Débits MoCA</translation>
    </message>
    <message id="text_5">
        <source>Settings</source>
        <translation>Paramètres</translation>
    </message>
    <message id="text_6">
        <source>Security</source>
        <translation>Sécurité</translation>
    </message>
    <message id="text_7">
        <source>Admin</source>
        <translation>Administration</translation>
    </message>
    <message id="text_8">
        <source>Restore Defaults</source>
        <translation>Réglages d'usine</translation>
    </message>
    <message id="text_10">
        <source>Firmware Upgrade</source>
        <translation>Mise à jour du firmware</translation>
    </message>
    <message id="text_11">
        <source>The adapter's model, firmware and link state.</source>
        <translation>Modèle, firmware et état de la liaison de l'adaptateur.</translation>
    </message>
    <message id="text_12">
        <source>Model</source>
        <translation>Modèle</translation>
    </message>
    <message id="text_14">
        <source>Firmware version</source>
        <translation>Version du firmware</translation>
    </message>
    <message id="text_16">
        <source>MoCA version</source>
        <translation>Version MoCA</translation>
    </message>
    <message id="text_17">
        <source>MAC address</source>
        <translation>Adresse MAC</translation>
    </message>
    <message id="text_18">
        <source>Link status</source>
        <translation>État de la liaison</translation>
    </message>
    <message id="text_19">
        <source>Channel frequency</source>
        <translation>Fréquence du canal</translation>
    </message>
    <message id="text_20">
        <source>The other nodes of the coax network and the PHY rates between them and this adapter.</source>
        <translation>Les autres nœuds du réseau coaxial et les débits PHY entre eux et cet adaptateur.</translation>
    </message>
    <message id="text_27">
        <source>Enabled</source>
        <translation>Activé</translation>
    </message>
    <message id="text_28">
        <source>Disabled</source>
        <translation>Désactivé</translation>
    </message>
    <message id="text_33">
        <source>Operating channel, band scan, beacon back-off and preferred network coordinator.</source>
        <translation>Canal de fonctionnement, balayage de la bande, recul des balises et coordinateur préféré.</translation>
    </message>
    <message id="text_35">
        <source>Band</source>
        <translation>Bande</translation>
    </message>
    <message id="text_38">
        <source>Beacon power back-off (dB)</source>
        <translation>Recul des balises (dB)</translation>
    </message>
    <message id="text_39">
        <source>Preferred network coordinator</source>
        <translation>Coordinateur de réseau préféré</translation>
    </message>
    <message id="text_42">
        <source>D (1150 - 1600 MHz)</source>
        <translation>D (1150 - 1600 MHz)</translation>
    </message>
    <message id="text_43">
        <source>E (500 - 600 MHz)</source>
        <translation>E (500 - 600 MHz)</translation>
    </message>
    <message id="text_45">
        <source>Link privacy encrypts the traffic on the coax. Every adapter of the network needs the same password.</source>
        <translation>Chiffre le trafic sur le câble coaxial. Tous les adaptateurs ont le même mot de passe.</translation>
    </message>
    <message id="text_46">
        <source>Privacy</source>
        <translation>Confidentialité</translation>
    </message>
    <message id="text_48">
        <source>Repeat password</source>
        <translation>Confirmer le mot de passe</translation>
    </message>
    <message id="text_49">
        <source>The password must have 12 to 17 characters.</source>
        <translation>Le mot de passe doit comporter de 12 à 17 caractères.</translation>
    </message>
    <message id="text_51">
        <source>Choose a firmware image and start the upgrade. Keep the adapter connected until it ends.</source>
        <translation>Choisissez une image et lancez la mise à jour. Laissez l'adaptateur branché.</translation>
    </message>
    <message id="text_52">
        <source>Upgrade</source>
        <translation>Mettre à jour</translation>
    </message>
    <message id="text_53">
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message id="text_57">
        <source>Restore the factory settings of the adapter's band. Privacy is turned off.</source>
        <translation>Rétablit les réglages d'usine de la bande. Le chiffrement est désactivé.</translation>
    </message>
    <message id="text_60">
        <source>Restore Defaults</source>
        <translation>Réglages d'usine</translation>
    </message>
    <message id="text_68">
        <source>Use 12 to 17 characters.</source>
        <translation>De 12 à 17 caractères.</translation>
    </message>
    <message id="text_69">
        <source>Enter the same password in both boxes.</source>
        <translation>Saisissez le même mot de passe dans les deux champs.</translation>
    </message>
    <message id="text_70">
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message id="text_72">
        <source>The two passwords are not the same.</source>
        <translation>Les deux mots de passe ne sont pas identiques.</translation>
    </message>
    <message id="text_76">
        <source>Scan the whole band</source>
        <translation>Balayer toute la bande</translation>
    </message>
    <message id="text_77">
        <source>MoCA Settings</source>
        <translation>Paramètres MoCA</translation>
    </message>
    <message id="text_78">
        <source>Security</source>
        <translation>Sécurité</translation>
    </message>
    <message id="text_79">
        <source>Administration</source>
        <translation>Administration</translation>
    </message>
    <message id="text_80">
        <source>Firmware Upgrade</source>
        <translation>Mise à jour du firmware</translation>
    </message>
    <message id="text_82">
        <source>Node</source>
        <translation>Nœud</translation>
    </message>
    <message id="text_83">
        <source>MAC address</source>
        <translation>Adresse MAC</translation>
    </message>
    <message id="text_84">
        <source>Tx PHY rate</source>
        <translation>Débit PHY Tx</translation>
    </message>
    <message id="text_85">
        <source>Rx PHY rate</source>
        <translation>Débit PHY Rx</translation>
    </message>
    <message id="text_86">
        <source>Power level</source>
        <translation>Niveau de puissance</translation>
    </message>
    <message id="text_88">
        <source>Console version</source>
        <translation>Version de la console</translation>
    </message>
    <message id="text_89">
        <source>The adapter accepted the new settings.</source>
        <translation>L'adaptateur a accepté les nouveaux réglages.</translation>
    </message>
    <message id="text_90">
        <source>The settings could not be applied. Check the cable and try again.</source>
        <translation>Les réglages n'ont pas pu être appliqués. Vérifiez le câble et réessayez.</translation>
    </message>
    <message id="text_93">
        <source>No adapter answers. Check the cable and the adapter's power.</source>
        <translation>Aucun adaptateur ne répond. Vérifiez le câble et l'alimentation de l'adaptateur.</translation>
    </message>
    <message id="text_94">
        <source>Adapter found. Coax Console is connected to it.</source>
        <translation>Adaptateur trouvé. Coax Console y est connecté.</translation>
    </message>
    <message id="text_96">
        <source>The adapter's band is unknown, so the upgrade cannot start.</source>
        <translation>La bande de l'adaptateur est inconnue : la mise à jour ne peut pas démarrer.</translation>
    </message>
    <message id="text_97">
        <source>Upgrading... keep the adapter connected.</source>
        <translation>Mise à jour en cours... laissez l'adaptateur branché.</translation>
    </message>
    <message id="text_98">
        <source>Upgrade complete. Reset the adapter.</source>
        <translation>Mise à jour terminée. Réinitialisez l'adaptateur.</translation>
    </message>
    <message id="text_99">
        <source>Upgrade failed. Check the cable and reset the adapter.</source>
        <translation>La mise à jour a échoué. Vérifiez le câble et réinitialisez l'adaptateur.</translation>
    </message>
    <message id="text_100">
        <source>Browse...</source>
        <translation>Parcourir...</translation>
    </message>
    <message id="text_101">
        <source>Coax Console may not capture network frames, so it cannot reach the adapter. Grant the right once with
%1
and start Coax Console again.</source>
        <translation>Coax Console n'a pas le droit de capturer les trames réseau et ne peut donc pas joindre l'adaptateur. Accordez ce droit une fois avec
%1
puis relancez Coax Console.</translation>
    </message>
    <message id="text_102">
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message id="text_120">
        <source>A firmware upgrade is running. Closing now stops it and the adapter must then be reset. Close anyway?</source>
        <translation>Une mise à jour du firmware est en cours. Fermer maintenant l'interrompt et l'adaptateur devra être réinitialisé. Fermer quand même ?</translation>
    </message>
    <message id="text_121">
        <source>Network</source>
        <translation>Réseau</translation>
    </message>
    <message id="text_122">
        <source>PHY rates between every pair of nodes, and to and from each node over the last 10 minutes.</source>
        <translation>Débits PHY entre chaque paire de nœuds, et vers et depuis chaque nœud au cours des 10 dernières minutes.</translation>
    </message>
    <message id="text_123">
        <source>Full mesh</source>
        <translation>Maillage complet</translation>
    </message>
    <message id="text_124">
        <source>Last 10 minutes</source>
        <translation>10 dernières minutes</translation>
    </message>
    <message id="text_125">
        <source>Save…</source>
        <translation>Enregistrer…</translation>
    </message>
    <message id="text_126">
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message id="text_127">
        <source>no report</source>
        <translation>aucun rapport</translation>
    </message>
    <message id="text_128">
        <source>this adapter</source>
        <translation>cet adaptateur</translation>
    </message>
    <message id="text_129">
        <source>network coordinator</source>
        <translation>coordinateur du réseau</translation>
    </message>
    <message id="text_130">
        <source>From %1
to %2: %3 Mbit/s</source>
        <translation>De %1
vers %2 : %3 Mbit/s</translation>
    </message>
    <message id="text_131">
        <source>From %1
to %2: no report</source>
        <translation>De %1
vers %2 : aucun rapport</translation>
    </message>
    <message id="text_132">
        <source>No nodes to show: the adapter has not answered.</source>
        <translation>Aucun nœud à afficher : l'adaptateur n'a pas répondu.</translation>
    </message>
    <message id="text_133">
        <source>Time</source>
        <translation>Heure</translation>
    </message>
    <message id="text_134">
        <source>PHY rate (Mbit/s)</source>
        <translation>Débit PHY (Mbit/s)</translation>
    </message>
    <message id="text_135">
        <source>Node %1</source>
        <translation>Nœud %1</translation>
    </message>
    <message id="text_136">
        <source>Solid line: rate to the node; dashed line: rate from the node</source>
        <translation>Trait plein : débit vers le nœud ; tirets : débit depuis le nœud</translation>
    </message>
    <message id="text_137">
        <source>Saved:
%1</source>
        <translation>Enregistré :
%1</translation>
    </message>
    <message id="text_138">
        <source>Could not write %1.</source>
        <translation>Impossible d'écrire %1.</translation>
    </message>
    <message id="text_139">
        <source>The adapter did not answer at %1. Select the page to read it again.</source>
        <translation>L'adaptateur n'a pas répondu à %1. Resélectionnez la page pour le relire.</translation>
    </message>
    <message id="text_140">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band D defaults (channel 1150 MHz). Continue?</source>
        <translation>Le canal de l'adaptateur n'est ni dans la bande D ni dans la bande E. « Réglages d'usine » écrira les valeurs par défaut de la bande D (canal 1150 MHz). Continuer ?</translation>
    </message>
    <message id="text_141">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band E defaults (channel 575 MHz). Continue?</source>
        <translation>Le canal de l'adaptateur n'est ni dans la bande D ni dans la bande E. « Réglages d'usine » écrira les valeurs par défaut de la bande E (canal 575 MHz). Continuer ?</translation>
    </message>
    <message id="text_142">
        <source>Reading the adapter…</source>
        <translation>Lecture de l’adaptateur…</translation>
    </message>
    <message id="text_143">
        <source>Applying the change on the adapter…</source>
        <translation>Application de la modification sur l’adaptateur…</translation>
    </message>
    <message id="text_144">
        <source>Finishing the change on the adapter…</source>
        <translation>Fin de la modification sur l’adaptateur…</translation>
    </message>
    <message id="text_145">
        <source>Nodes that left the coax network after the change: %1 (%2 before, %3 now). Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>Nœuds qui ont quitté le réseau coaxial après la modification : %1 (%2 avant, %3 maintenant). Donnez aux autres adaptateurs la même confidentialité, le même mot de passe et le même canal, ou annulez la modification.</translation>
    </message>
    <message id="text_146">
        <source>The coax link went down after the change. Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>La liaison coaxiale est tombée après la modification. Donnez aux autres adaptateurs la même confidentialité, le même mot de passe et le même canal, ou annulez la modification.</translation>
    </message>
</context>
</TS>
