<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name></name>
    <message id="text_1">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="text_2">
        <source>Device Status</source>
        <translation>Gerätestatus</translation>
    </message>
    <message id="text_3">
        <source>MoCA Rates</source>
        <translation>MoCA-Raten</translation>
    </message>
    <message id="text_5">
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message id="text_6">
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message id="text_7">
        <source>Admin</source>
        <translation>Verwaltung</translation>
    </message>
    <message id="text_8">
        <source>Restore Defaults</source>
        <translation>Werkseinstellungen</translation>
    </message>
    <message id="text_10">
        <source>Firmware Upgrade</source>
        <translation>Firmware-Update</translation>
    </message>
    <message id="text_11">
        <source>The adapter's model, firmware and link state.</source>
        <translation>Modell, Firmware und Verbindungsstatus des Adapters.</translation>
    </message>
    <message id="text_12">
        <source>Model</source>
        <translation>Modell</translation>
    </message>
    <message id="text_14">
        <source>Firmware version</source>
        <translation>Firmware-Version</translation>
    </message>
    <message id="text_16">
        <source>MoCA version</source>
        <translation>MoCA-Version</translation>
    </message>
    <message id="text_17">
        <source>MAC address</source>
        <translation>MAC-Adresse</translation>
    </message>
    <message id="text_18">
        <source>Link status</source>
        <translation>Verbindung</translation>
    </message>
    <message id="text_19">
        <source>Channel frequency</source>
        <translation>Kanalfrequenz</translation>
    </message>
    <message id="text_20">
        <source>The other nodes of the coax network and the PHY rates between them and this adapter.</source>
        <translation>Die anderen Knoten des Koaxnetzes und die PHY-Raten zwischen ihnen und diesem Adapter.</translation>
    </message>
    <message id="text_27">
        <source>Enabled</source>
        <translation>Ein</translation>
    </message>
    <message id="text_28">
        <source>Disabled</source>
        <translation>Aus</translation>
    </message>
    <message id="text_33">
        <source>Operating channel, band scan, beacon back-off and preferred network coordinator.</source>
        <translation>Betriebskanal, Bandsuche, Beacon-Backoff und bevorzugter Netzkoordinator.</translation>
    </message>
    <message id="text_35">
        <source>Band</source>
        <translation>Band</translation>
    </message>
    <message id="text_38">
        <source>Beacon power back-off (dB)</source>
        <translation>Beacon-Backoff (dB)</translation>
    </message>
    <message id="text_39">
        <source>Preferred network coordinator</source>
        <translation>Bevorzugter Netzkoordinator</translation>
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
        <translation>Verschlüsselt den Verkehr auf dem Koaxkabel. Alle Adapter brauchen dasselbe Passwort.</translation>
    </message>
    <message id="text_46">
        <source>Privacy</source>
        <translation>Verschlüsselung</translation>
    </message>
    <message id="text_48">
        <source>Repeat password</source>
        <translation>Passwort wiederholen</translation>
    </message>
    <message id="text_49">
        <source>The password must have 12 to 17 characters.</source>
        <translation>Das Passwort muss 12 bis 17 Zeichen lang sein.</translation>
    </message>
    <message id="text_51">
        <source>Choose a firmware image and start the upgrade. Keep the adapter connected until it ends.</source>
        <translation>Firmware-Abbild wählen und Update starten. Adapter bis zum Ende verbunden lassen.</translation>
    </message>
    <message id="text_52">
        <source>Upgrade</source>
        <translation>Aktualisieren</translation>
    </message>
    <message id="text_53">
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message id="text_57">
        <source>Restore the factory settings of the adapter's band. Privacy is turned off.</source>
        <translation>Werkseinstellungen des Adapterbands wiederherstellen. Die Verschlüsselung wird ausgeschaltet.</translation>
    </message>
    <message id="text_60">
        <source>Restore Defaults</source>
        <translation>Werkseinstellungen</translation>
    </message>
    <message id="text_68">
        <source>Use 12 to 17 characters.</source>
        <translation>12 bis 17 Zeichen.</translation>
    </message>
    <message id="text_69">
        <source>Enter the same password in both boxes.</source>
        <translation>Geben Sie in beiden Feldern dasselbe Passwort ein.</translation>
    </message>
    <message id="text_70">
        <source>Apply</source>
        <translation>Übernehmen</translation>
    </message>
    <message id="text_72">
        <source>The two passwords are not the same.</source>
        <translation>Die beiden Passwörter stimmen nicht überein.</translation>
    </message>
    <message id="text_76">
        <source>Scan the whole band</source>
        <translation>Ganzes Band absuchen</translation>
    </message>
    <message id="text_77">
        <source>MoCA Settings</source>
        <translation>MoCA-Einstellungen</translation>
    </message>
    <message id="text_78">
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message id="text_79">
        <source>Administration</source>
        <translation>Verwaltung</translation>
    </message>
    <message id="text_80">
        <source>Firmware Upgrade</source>
        <translation>Firmware-Update</translation>
    </message>
    <message id="text_82">
        <source>Node</source>
        <translation>Knoten</translation>
    </message>
    <message id="text_83">
        <source>MAC address</source>
        <translation>MAC-Adresse</translation>
    </message>
    <message id="text_84">
        <source>Tx PHY rate</source>
        <translation>Tx-PHY-Rate</translation>
    </message>
    <message id="text_85">
        <source>Rx PHY rate</source>
        <translation>Rx-PHY-Rate</translation>
    </message>
    <message id="text_86">
        <source>Power level</source>
        <translation>Pegel</translation>
    </message>
    <message id="text_88">
        <source>Console version</source>
        <translation>Konsolenversion</translation>
    </message>
    <message id="text_89">
        <source>The adapter accepted the new settings.</source>
        <translation>Der Adapter hat die neuen Einstellungen übernommen.</translation>
    </message>
    <message id="text_90">
        <source>The settings could not be applied. Check the cable and try again.</source>
        <translation>Die Einstellungen konnten nicht übernommen werden. Prüfen Sie das Kabel und versuchen Sie es erneut.</translation>
    </message>
    <message id="text_93">
        <source>No adapter answers. Check the cable and the adapter's power.</source>
        <translation>Kein Adapter antwortet. Prüfen Sie das Kabel und die Stromversorgung des Adapters.</translation>
    </message>
    <message id="text_94">
        <source>Adapter found. Coax Console is connected to it.</source>
        <translation>Adapter gefunden. Coax Console ist mit ihm verbunden.</translation>
    </message>
    <message id="text_96">
        <source>The adapter's band is unknown, so the upgrade cannot start.</source>
        <translation>Das Band des Adapters ist unbekannt; das Update kann nicht starten.</translation>
    </message>
    <message id="text_97">
        <source>Upgrading... keep the adapter connected.</source>
        <translation>Update läuft... Adapter nicht trennen.</translation>
    </message>
    <message id="text_98">
        <source>Upgrade complete. Reset the adapter.</source>
        <translation>Update abgeschlossen. Setzen Sie den Adapter zurück.</translation>
    </message>
    <message id="text_99">
        <source>Upgrade failed. Check the cable and reset the adapter.</source>
        <translation>Update fehlgeschlagen. Prüfen Sie das Kabel und setzen Sie den Adapter zurück.</translation>
    </message>
    <message id="text_100">
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message id="text_101">
        <source>Coax Console may not capture network frames, so it cannot reach the adapter. Grant the right once with
%1
and start Coax Console again.</source>
        <translation>Coax Console darf keine Netzwerkrahmen mitschneiden und erreicht den Adapter daher nicht. Erteilen Sie das Recht einmalig mit
%1
und starten Sie Coax Console neu.</translation>
    </message>
    <message id="text_102">
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message id="text_120">
        <source>A firmware upgrade is running. Closing now stops it and the adapter must then be reset. Close anyway?</source>
        <translation>Ein Firmware-Update läuft. Schließen bricht es ab; der Adapter muss danach zurückgesetzt werden. Trotzdem schließen?</translation>
    </message>
    <message id="text_121">
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message id="text_122">
        <source>PHY rates between every pair of nodes, and to and from each node over the last 10 minutes.</source>
        <translation>PHY-Raten zwischen allen Knotenpaaren sowie zu und von jedem Knoten in den letzten 10 Minuten.</translation>
    </message>
    <message id="text_123">
        <source>Full mesh</source>
        <translation>Vollvermaschung</translation>
    </message>
    <message id="text_124">
        <source>Last 10 minutes</source>
        <translation>Letzte 10 Minuten</translation>
    </message>
    <message id="text_125">
        <source>Save…</source>
        <translation>Speichern…</translation>
    </message>
    <message id="text_126">
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message id="text_127">
        <source>no report</source>
        <translation>keine Meldung</translation>
    </message>
    <message id="text_128">
        <source>this adapter</source>
        <translation>dieser Adapter</translation>
    </message>
    <message id="text_129">
        <source>network coordinator</source>
        <translation>Netzwerkkoordinator</translation>
    </message>
    <message id="text_130">
        <source>From %1
to %2: %3 Mbit/s</source>
        <translation>Von %1
zu %2: %3 Mbit/s</translation>
    </message>
    <message id="text_131">
        <source>From %1
to %2: no report</source>
        <translation>Von %1
zu %2: keine Meldung</translation>
    </message>
    <message id="text_132">
        <source>No nodes to show: the adapter has not answered.</source>
        <translation>Keine Knoten anzuzeigen: Der Adapter hat nicht geantwortet.</translation>
    </message>
    <message id="text_133">
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message id="text_134">
        <source>PHY rate (Mbit/s)</source>
        <translation>PHY-Rate (Mbit/s)</translation>
    </message>
    <message id="text_135">
        <source>Node %1</source>
        <translation>Knoten %1</translation>
    </message>
    <message id="text_136">
        <source>Solid line: rate to the node; dashed line: rate from the node</source>
        <translation>Durchgezogene Linie: Rate zum Knoten; gestrichelte Linie: Rate vom Knoten</translation>
    </message>
    <message id="text_137">
        <source>Saved:
%1</source>
        <translation>Gespeichert:
%1</translation>
    </message>
    <message id="text_138">
        <source>Could not write %1.</source>
        <translation>%1 konnte nicht geschrieben werden.</translation>
    </message>
    <message id="text_139">
        <source>The adapter did not answer at %1. Select the page to read it again.</source>
        <translation>Der Adapter hat um %1 nicht geantwortet. Seite erneut wählen, um ihn abzufragen.</translation>
    </message>
    <message id="text_140">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band D defaults (channel 1150 MHz). Continue?</source>
        <translation>Der Kanal des Adapters liegt weder in Band D noch in Band E. „Werkseinstellungen“ schreibt die Standardwerte von Band D (Kanal 1150 MHz). Fortfahren?</translation>
    </message>
    <message id="text_141">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band E defaults (channel 575 MHz). Continue?</source>
        <translation>Der Kanal des Adapters liegt weder in Band D noch in Band E. „Werkseinstellungen“ schreibt die Standardwerte von Band E (Kanal 575 MHz). Fortfahren?</translation>
    </message>
    <message id="text_142">
        <source>Reading the adapter…</source>
        <translation>Adapter wird gelesen…</translation>
    </message>
    <message id="text_143">
        <source>Applying the change on the adapter…</source>
        <translation>Änderung wird auf den Adapter übertragen…</translation>
    </message>
    <message id="text_144">
        <source>Finishing the change on the adapter…</source>
        <translation>Änderung am Adapter wird abgeschlossen…</translation>
    </message>
    <message id="text_145">
        <source>Nodes that left the coax network after the change: %1 (%2 before, %3 now). Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>Knoten, die das Koax-Netzwerk nach der Änderung verlassen haben: %1 (%2 vorher, %3 jetzt). Geben Sie den anderen Adaptern dieselbe Verschlüsselung, dasselbe Passwort und denselben Kanal, oder machen Sie die Änderung rückgängig.</translation>
    </message>
    <message id="text_146">
        <source>The coax link went down after the change. Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>Die Koax-Verbindung ist nach der Änderung ausgefallen. Geben Sie den anderen Adaptern dieselbe Verschlüsselung, dasselbe Passwort und denselben Kanal, oder machen Sie die Änderung rückgängig.</translation>
    </message>
</context>
</TS>
