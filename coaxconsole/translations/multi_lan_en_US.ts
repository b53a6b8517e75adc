<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="text_1">
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message id="text_2">
        <source>Device Status</source>
        <translation>Device Status</translation>
    </message>
    <message id="text_3">
        <source>MoCA Rates</source>
        <translation>MoCA Rates</translation>
    </message>
    <message id="text_5">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="text_6">
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message id="text_7">
        <source>Admin</source>
        <translation>Admin</translation>
    </message>
    <message id="text_8">
        <source>Restore Defaults</source>
        <translation>Restore Defaults</translation>
    </message>
    <message id="text_10">
        <source>Firmware Upgrade</source>
        <translation>Firmware Upgrade</translation>
    </message>
    <message id="text_11">
        <source>The adapter's model, firmware and link state.</source>
        <translation>The adapter's model, firmware and link state.</translation>
    </message>
    <message id="text_12">
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message id="text_14">
        <source>Firmware version</source>
        <translation>Firmware version</translation>
    </message>
    <message id="text_16">
        <source>MoCA version</source>
        <translation>MoCA version</translation>
    </message>
    <message id="text_17">
        <source>MAC address</source>
        <translation>MAC address</translation>
    </message>
    <message id="text_18">
        <source>Link status</source>
        <translation>Link status</translation>
    </message>
    <message id="text_19">
        <source>Channel frequency</source>
        <translation>Channel frequency</translation>
    </message>
    <message id="text_20">
        <source>The other nodes of the coax network and the PHY rates between them and this adapter.</source>
        <translation>The other nodes of the coax network and the PHY rates between them and this adapter.</translation>
    </message>
    <message id="text_27">
        <source>Enabled</source>
        <translation>Enabled</translation>
    </message>
    <message id="text_28">
        <source>Disabled</source>
        <translation>Disabled</translation>
    </message>
    <message id="text_33">
        <source>Operating channel, band scan, beacon back-off and preferred network coordinator.</source>
        <translation>Operating channel, band scan, beacon back-off and preferred network coordinator.</translation>
    </message>
    <message id="text_35">
        <source>Band</source>
        <translation>Band</translation>
    </message>
    <message id="text_38">
        <source>Beacon power back-off (dB)</source>
        <translation>Beacon power back-off (dB)</translation>
    </message>
    <message id="text_39">
        <source>Preferred network coordinator</source>
        <translation>Preferred network coordinator</translation>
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
        <translation>Link privacy encrypts the traffic on the coax. Every adapter of the network needs the same password.</translation>
    </message>
    <message id="text_46">
        <source>Privacy</source>
        <translation>Privacy</translation>
    </message>
    <message id="text_48">
        <source>Repeat password</source>
        <translation>Repeat password</translation>
    </message>
    <message id="text_49">
        <source>The password must have 12 to 17 characters.</source>
        <translation>The password must have 12 to 17 characters.</translation>
    </message>
    <message id="text_51">
        <source>Choose a firmware image and start the upgrade. Keep the adapter connected until it ends.</source>
        <translation>Choose a firmware image and start the upgrade. Keep the adapter connected until it ends.</translation>
    </message>
    <message id="text_52">
        <source>Upgrade</source>
        <translation>Upgrade</translation>
    </message>
    <message id="text_53">
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message id="text_57">
        <source>Restore the factory settings of the adapter's band. Privacy is turned off.</source>
        <translation>Restore the factory settings of the adapter's band. Privacy is turned off.</translation>
    </message>
    <message id="text_60">
        <source>Restore Defaults</source>
        <translation>Restore Defaults</translation>
    </message>
    <message id="text_68">
        <source>Use 12 to 17 characters.</source>
        <translation>Use 12 to 17 characters.</translation>
    </message>
    <message id="text_69">
        <source>Enter the same password in both boxes.</source>
        <translation>Enter the same password in both boxes.</translation>
    </message>
    <message id="text_70">
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message id="text_72">
        <source>The two passwords are not the same.</source>
        <translation>The two passwords are not the same.</translation>
    </message>
    <message id="text_76">
        <source>Scan the whole band</source>
        <translation>Scan the whole band</translation>
    </message>
    <message id="text_77">
        <source>MoCA Settings</source>
        <translation>MoCA Settings</translation>
    </message>
    <message id="text_78">
        <source>Security</source>
        <translation>Security</translation>
    </message>
    <message id="text_79">
        <source>Administration</source>
        <translation>Administration</translation>
    </message>
    <message id="text_80">
        <source>Firmware Upgrade</source>
        <translation>Firmware Upgrade</translation>
    </message>
    <message id="text_82">
        <source>Node</source>
        <translation>Node</translation>
    </message>
    <message id="text_83">
        <source>MAC address</source>
        <translation>MAC address</translation>
    </message>
    <message id="text_84">
        <source>Tx PHY rate</source>
        <translation>Tx PHY rate</translation>
    </message>
    <message id="text_85">
        <source>Rx PHY rate</source>
        <translation>Rx PHY rate</translation>
    </message>
    <message id="text_86">
        <source>Power level</source>
        <translation>Power level</translation>
    </message>
    <message id="text_88">
        <source>Console version</source>
        <translation>Console version</translation>
    </message>
    <message id="text_89">
        <source>The adapter accepted the new settings.</source>
        <translation>The adapter accepted the new settings.</translation>
    </message>
    <message id="text_90">
        <source>The settings could not be applied. Check the cable and try again.</source>
        <translation>The settings could not be applied. Check the cable and try again.</translation>
    </message>
    <message id="text_93">
        <source>No adapter answers. Check the cable and the adapter's power.</source>
        <translation>No adapter answers. Check the cable and the adapter's power.</translation>
    </message>
    <message id="text_94">
        <source>Adapter found. Coax Console is connected to it.</source>
        <translation>Adapter found. Coax Console is connected to it.</translation>
    </message>
    <message id="text_96">
        <source>The adapter's band is unknown, so the upgrade cannot start.</source>
        <translation>The adapter's band is unknown, so the upgrade cannot start.</translation>
    </message>
    <message id="text_97">
        <source>Upgrading... keep the adapter connected.</source>
        <translation>Upgrading... keep the adapter connected.</translation>
    </message>
    <message id="text_98">
        <source>Upgrade complete. Reset the adapter.</source>
        <translation>Upgrade complete. Reset the adapter.</translation>
    </message>
    <message id="text_99">
        <source>Upgrade failed. Check the cable and reset the adapter.</source>
        <translation>Upgrade failed. Check the cable and reset the adapter.</translation>
    </message>
    <message id="text_100">
        <source>Browse...</source>
        <translation>Browse...</translation>
    </message>
    <message id="text_101">
        <source>Coax Console may not capture network frames, so it cannot reach the adapter. Grant the right once with
%1
and start Coax Console again.</source>
        <translation>Coax Console may not capture network frames, so it cannot reach the adapter. Grant the right once with
%1
and start Coax Console again.</translation>
    </message>
    <message id="text_102">
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message id="text_120">
        <source>A firmware upgrade is running. Closing now stops it and the adapter must then be reset. Close anyway?</source>
        <translation>A firmware upgrade is running. Closing now stops it and the adapter must then be reset. Close anyway?</translation>
    </message>
    <message id="text_121">
        <source>Network</source>
        <translation>Network</translation>
    </message>
    <message id="text_122">
        <source>PHY rates between every pair of nodes, and to and from each node over the last 10 minutes.</source>
        <translation>PHY rates between every pair of nodes, and to and from each node over the last 10 minutes.</translation>
    </message>
    <message id="text_123">
        <source>Full mesh</source>
        <translation>Full mesh</translation>
    </message>
    <message id="text_124">
        <source>Last 10 minutes</source>
        <translation>Last 10 minutes</translation>
    </message>
    <message id="text_125">
        <source>Save…</source>
        <translation>Save…</translation>
    </message>
    <message id="text_126">
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message id="text_127">
        <source>no report</source>
        <translation>no report</translation>
    </message>
    <message id="text_128">
        <source>this adapter</source>
        <translation>this adapter</translation>
    </message>
    <message id="text_129">
        <source>network coordinator</source>
        <translation>network coordinator</translation>
    </message>
    <message id="text_130">
        <source>From %1
to %2: %3 Mbit/s</source>
        <translation>From %1
to %2: %3 Mbit/s</translation>
    </message>
    <message id="text_131">
        <source>From %1
to %2: no report</source>
        <translation>From %1
to %2: no report</translation>
    </message>
    <message id="text_132">
        <source>No nodes to show: the adapter has not answered.</source>
        <translation>No nodes to show: the adapter has not answered.</translation>
    </message>
    <message id="text_133">
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message id="text_134">
        <source>PHY rate (Mbit/s)</source>
        <translation>PHY rate (Mbit/s)</translation>
    </message>
    <message id="text_135">
        <source>Node %1</source>
        <translation>Node %1</translation>
    </message>
    <message id="text_136">
        <source>Solid line: rate to the node; dashed line: rate from the node</source>
        <translation>Solid line: rate to the node; dashed line: rate from the node</translation>
    </message>
    <message id="text_137">
        <source>Saved:
%1</source>
        <translation>Saved:
%1</translation>
    </message>
    <message id="text_138">
        <source>Could not write %1.</source>
        <translation>Could not write %1.</translation>
    </message>
    <message id="text_139">
        <source>The adapter did not answer at %1. Select the page to read it again.</source>
        <translation>The adapter did not answer at %1. Select the page to read it again.</translation>
    </message>
    <message id="text_140">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band D defaults (channel 1150 MHz). Continue?</source>
        <translation>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band D defaults (channel 1150 MHz). Continue?</translation>
    </message>
    <message id="text_141">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band E defaults (channel 575 MHz). Continue?</source>
        <translation>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band E defaults (channel 575 MHz). Continue?</translation>
    </message>
    <message id="text_142">
        <source>Reading the adapter…</source>
        <translation>Reading the adapter…</translation>
    </message>
    <message id="text_143">
        <source>Applying the change on the adapter…</source>
        <translation>Applying the change on the adapter…</translation>
    </message>
    <message id="text_144">
        <source>Finishing the change on the adapter…</source>
        <translation>Finishing the change on the adapter…</translation>
    </message>
    <message id="text_145">
        <source>Nodes that left the coax network after the change: %1 (%2 before, %3 now). Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>Nodes that left the coax network after the change: %1 (%2 before, %3 now). Give the other adapters the same privacy, password and channel, or undo the change.</translation>
    </message>
    <message id="text_146">
        <source>The coax link went down after the change. Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>The coax link went down after the change. Give the other adapters the same privacy, password and channel, or undo the change.</translation>
    </message>
</context>
</TS>
