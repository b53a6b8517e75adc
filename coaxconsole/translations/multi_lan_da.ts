<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="da">
<context>
    <name></name>
    <message id="text_1">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="text_2">
        <source>Device Status</source>
        <translation>Enhedsstatus</translation>
    </message>
    <message id="text_3">
        <source>MoCA Rates</source>
        <translation>MoCA-hastigheder</translation>
    </message>
    <message id="text_5">
        <source>Settings</source>
        <translation>Indstillinger</translation>
    </message>
    <message id="text_6">
        <source>Security</source>
        <translation>Sikkerhed</translation>
    </message>
    <message id="text_7">
        <source>Admin</source>
        <translation>Administration</translation>
    </message>
    <message id="text_8">
        <source>Restore Defaults</source>
        <translation>Gendan standarder</translation>
    </message>
    <message id="text_10">
        <source>Firmware Upgrade</source>
        <translation>Firmwareopdatering</translation>
    </message>
    <message id="text_11">
        <source>The adapter's model, firmware and link state.</source>
        <translation>Adapterens model, firmware og forbindelsesstatus.</translation>
    </message>
    <message id="text_12">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="text_14">
        <source>Firmware version</source>
        <translation>Firmwareversion</translation>
    </message>
    <message id="text_16">
        <source>MoCA version</source>
        <translation>MoCA-version</translation>
    </message>
    <message id="text_17">
        <source>MAC address</source>
        <translation>MAC-adresse</translation>
    </message>
    <message id="text_18">
        <source>Link status</source>
        <translation>Forbindelse</translation>
    </message>
    <message id="text_19">
        <source>Channel frequency</source>
        <translation>Kanalfrekvens</translation>
    </message>
    <message id="text_20">
        <source>The other nodes of the coax network and the PHY rates between them and this adapter.</source>
        <translation>De øvrige noder i coax-netværket og PHY-hastighederne mellem dem og denne adapter.</translation>
    </message>
    <message id="text_27">
        <source>Enabled</source>
        <translation>Til</translation>
    </message>
    <message id="text_28">
        <source>Disabled</source>
        <translation>Fra</translation>
    </message>
    <message id="text_33">
        <source>Operating channel, band scan, beacon back-off and preferred network coordinator.</source>
        <translation>Driftskanal, scanning af båndet, beacon-backoff og foretrukken netværkskoordinator.</translation>
    </message>
    <message id="text_35">
        <source>Band</source>
        <translation>Bånd</translation>
    </message>
    <message id="text_38">
        <source>Beacon power back-off (dB)</source>
        <translation>Beacon-backoff (dB)</translation>
    </message>
    <message id="text_39">
        <source>Preferred network coordinator</source>
        <translation>Foretrukken netværkskoordinator</translation>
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
        <translation>Kryptering beskytter trafikken på coax-kablet. Alle adaptere skal have samme adgangskode.</translation>
    </message>
    <message id="text_46">
        <source>Privacy</source>
        <translation>Kryptering</translation>
    </message>
    <message id="text_48">
        <source>Repeat password</source>
        <translation>Gentag adgangskode</translation>
    </message>
    <message id="text_49">
        <source>The password must have 12 to 17 characters.</source>
        <translation>Adgangskoden skal have 12 til 17 tegn.</translation>
    </message>
    <message id="text_51">
        <source>Choose a firmware image and start the upgrade. Keep the adapter connected until it ends.</source>
        <translation>Vælg et firmwareimage og start opdateringen. Hold adapteren tilsluttet til slut.</translation>
    </message>
    <message id="text_52">
        <source>Upgrade</source>
        <translation>Opdater</translation>
    </message>
    <message id="text_53">
        <source>Clear</source>
        <translation>Ryd</translation>
    </message>
    <message id="text_57">
        <source>Restore the factory settings of the adapter's band. Privacy is turned off.</source>
        <translation>Gendan fabriksindstillingerne for adapterens bånd. Krypteringen slås fra.</translation>
    </message>
    <message id="text_60">
        <source>Restore Defaults</source>
        <translation>Gendan standarder</translation>
    </message>
    <message id="text_68">
        <source>Use 12 to 17 characters.</source>
        <translation>Brug 12 til 17 tegn.</translation>
    </message>
    <message id="text_69">
        <source>Enter the same password in both boxes.</source>
        <translation>Skriv den samme adgangskode i begge felter.</translation>
    </message>
    <message id="text_70">
        <source>Apply</source>
        <translation>Anvend</translation>
    </message>
    <message id="text_72">
        <source>The two passwords are not the same.</source>
        <translation>De to adgangskoder er ikke ens.</translation>
    </message>
    <message id="text_76">
        <source>Scan the whole band</source>
        <translation>Scan hele båndet</translation>
    </message>
    <message id="text_77">
        <source>MoCA Settings</source>
        <translation>MoCA-indstillinger</translation>
    </message>
    <message id="text_78">
        <source>Security</source>
        <translation>Sikkerhed</translation>
    </message>
    <message id="text_79">
        <source>Administration</source>
        <translation>Administration</translation>
    </message>
    <message id="text_80">
        <source>Firmware Upgrade</source>
        <translation>Firmwareopdatering</translation>
    </message>
    <message id="text_82">
        <source>Node</source>
        <translation>Node</translation>
    </message>
    <message id="text_83">
        <source>MAC address</source>
        <translation>MAC-adresse</translation>
    </message>
    <message id="text_84">
        <source>Tx PHY rate</source>
        <translation>Tx PHY-hastighed</translation>
    </message>
    <message id="text_85">
        <source>Rx PHY rate</source>
        <translation>Rx PHY-hastighed</translation>
    </message>
    <message id="text_86">
        <source>Power level</source>
        <translation>Signalstyrke</translation>
    </message>
    <message id="text_88">
        <source>Console version</source>
        <translation>Konsolversion</translation>
    </message>
    <message id="text_89">
        <source>The adapter accepted the new settings.</source>
        <translation>Adapteren har accepteret de nye indstillinger.</translation>
    </message>
    <message id="text_90">
        <source>The settings could not be applied. Check the cable and try again.</source>
        <translation>Indstillingerne kunne ikke anvendes. Kontroller kablet og prøv igen.</translation>
    </message>
    <message id="text_93">
        <source>No adapter answers. Check the cable and the adapter's power.</source>
        <translation>Ingen adapter svarer. Kontroller kablet og adapterens strøm.</translation>
    </message>
    <message id="text_94">
        <source>Adapter found. Coax Console is connected to it.</source>
        <translation>Adapter fundet. Coax Console er forbundet til den.</translation>
    </message>
    <message id="text_96">
        <source>The adapter's band is unknown, so the upgrade cannot start.</source>
        <translation>Adapterens bånd er ukendt, så opdateringen kan ikke starte.</translation>
    </message>
    <message id="text_97">
        <source>Upgrading... keep the adapter connected.</source>
        <translation>Opdaterer... hold adapteren tilsluttet.</translation>
    </message>
    <message id="text_98">
        <source>Upgrade complete. Reset the adapter.</source>
        <translation>Opdateringen er færdig. Genstart adapteren.</translation>
    </message>
    <message id="text_99">
        <source>Upgrade failed. Check the cable and reset the adapter.</source>
        <translation>Opdateringen mislykkedes. Kontroller kablet og genstart adapteren.</translation>
    </message>
    <message id="text_100">
        <source>Browse...</source>
        <translation>Gennemse...</translation>
    </message>
    <message id="text_101">
        <source>Coax Console may not capture network frames, so it cannot reach the adapter. Grant the right once with
%1
and start Coax Console again.</source>
        <translation>Coax Console må ikke opfange netværksrammer og kan derfor ikke nå adapteren. Giv rettigheden én gang med
%1
og start Coax Console igen.</translation>
    </message>
    <message id="text_102">
        <source>Password</source>
        <translation>Adgangskode</translation>
    </message>
    <message id="text_120">
        <source>A firmware upgrade is running. Closing now stops it and the adapter must then be reset. Close anyway?</source>
        <translation>En firmwareopdatering er i gang. Lukker du nu, stoppes den, og adapteren skal derefter genstartes. Luk alligevel?</translation>
    </message>
    <message id="text_121">
        <source>Network</source>
        <translation>Netværk</translation>
    </message>
    <message id="text_122">
        <source>PHY rates between every pair of nodes, and to and from each node over the last 10 minutes.</source>
        <translation>PHY-hastigheder mellem hvert par af noder og til og fra hver node i de seneste 10 minutter.</translation>
    </message>
    <message id="text_123">
        <source>Full mesh</source>
        <translation>Fuldt net</translation>
    </message>
    <message id="text_124">
        <source>Last 10 minutes</source>
        <translation>Seneste 10 minutter</translation>
    </message>
    <message id="text_125">
        <source>Save…</source>
        <translation>Gem…</translation>
    </message>
    <message id="text_126">
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message id="text_127">
        <source>no report</source>
        <translation>ingen rapport</translation>
    </message>
    <message id="text_128">
        <source>this adapter</source>
        <translation>denne adapter</translation>
    </message>
    <message id="text_129">
        <source>network coordinator</source>
        <translation>netværkskoordinator</translation>
    </message>
    <message id="text_130">
        <source>From %1
to %2: %3 Mbit/s</source>
        <translation>Fra %1
til %2: %3 Mbit/s</translation>
    </message>
    <message id="text_131">
        <source>From %1
to %2: no report</source>
        <translation>Fra %1
til %2: ingen rapport</translation>
    </message>
    <message id="text_132">
        <source>No nodes to show: the adapter has not answered.</source>
        <translation>Ingen noder at vise: adapteren har ikke svaret.</translation>
    </message>
    <message id="text_133">
        <source>Time</source>
        <translation>Tid</translation>
    </message>
    <message id="text_134">
        <source>PHY rate (Mbit/s)</source>
        <translation>PHY-hastighed (Mbit/s)</translation>
    </message>
    <message id="text_135">
        <source>Node %1</source>
        <translation>Node %1</translation>
    </message>
    <message id="text_136">
        <source>Solid line: rate to the node; dashed line: rate from the node</source>
        <translation>Fuldt optrukket linje: hastighed til noden; stiplet linje: hastighed fra noden</translation>
    </message>
    <message id="text_137">
        <source>Saved:
%1</source>
        <translation>Gemt:
%1</translation>
    </message>
    <message id="text_138">
        <source>Could not write %1.</source>
        <translation>Kunne ikke skrive %1.</translation>
    </message>
    <message id="text_139">
        <source>The adapter did not answer at %1. Select the page to read it again.</source>
        <translation>Adapteren svarede ikke kl. %1. Vælg siden for at læse den igen.</translation>
    </message>
    <message id="text_140">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band D defaults (channel 1150 MHz). Continue?</source>
        <translation>Adapterens kanal ligger hverken i bånd D eller bånd E. Gendan standarder skriver standardværdierne for bånd D (kanal 1150 MHz). Vil du fortsætte?</translation>
    </message>
    <message id="text_141">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band E defaults (channel 575 MHz). Continue?</source>
        <translation>Adapterens kanal ligger hverken i bånd D eller bånd E. Gendan standarder skriver standardværdierne for bånd E (kanal 575 MHz). Vil du fortsætte?</translation>
    </message>
    <message id="text_142">
        <source>Reading the adapter…</source>
        <translation>Læser adapteren…</translation>
    </message>
    <message id="text_143">
        <source>Applying the change on the adapter…</source>
        <translation>Udfører ændringen på adapteren…</translation>
    </message>
    <message id="text_144">
        <source>Finishing the change on the adapter…</source>
        <translation>Afslutter ændringen på adapteren…</translation>
    </message>
    <message id="text_145">
        <source>Nodes that left the coax network after the change: %1 (%2 before, %3 now). Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>Noder, der forlod koaksnetværket efter ændringen: %1 (%2 før, %3 nu). Giv de andre adaptere samme kryptering, adgangskode og kanal, eller fortryd ændringen.</translation>
    </message>
    <message id="text_146">
        <source>The coax link went down after the change. Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>Koaksforbindelsen gik ned efter ændringen. Giv de andre adaptere samme kryptering, adgangskode og kanal, eller fortryd ændringen.</translation>
    </message>
</context>
</TS>
