<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name></name>
    <message id="text_1">
        <source>Status</source>
        <translation>狀態</translation>
    </message>
    <message id="text_2">
        <source>Device Status</source>
        <translation>裝置狀態</translation>
    </message>
    <message id="text_3">
        <source>MoCA Rates</source>
        <translation>MoCA 速率</translation>
    </message>
    <message id="text_5">
        <source>Settings</source>
        <translation>設定</translation>
    </message>
    <message id="text_6">
        <source>Security</source>
        <translation>安全性</translation>
    </message>
    <message id="text_7">
        <source>Admin</source>
        <translation>管理</translation>
    </message>
    <message id="text_8">
        <source>Restore Defaults</source>
        <translation>還原預設值</translation>
    </message>
    <message id="text_10">
        <source>Firmware Upgrade</source>
        <translation>韌體更新</translation>
    </message>
    <message id="text_11">
        <source>The adapter's model, firmware and link state.</source>
        <translation>轉接器的型號、韌體與連線狀態。</translation>
    </message>
    <message id="text_12">
        <source>Model</source>
        <translation>型號</translation>
    </message>
    <message id="text_14">
        <source>Firmware version</source>
        <translation>韌體版本</translation>
    </message>
    <message id="text_16">
        <source>MoCA version</source>
        <translation>MoCA 版本</translation>
    </message>
    <message id="text_17">
        <source>MAC address</source>
        <translation>MAC 位址</translation>
    </message>
    <message id="text_18">
        <source>Link status</source>
        <translation>連線狀態</translation>
    </message>
    <message id="text_19">
        <source>Channel frequency</source>
        <translation>頻道頻率</translation>
    </message>
    <message id="text_20">
        <source>The other nodes of the coax network and the PHY rates between them and this adapter.</source>
        <translation>同軸網路中的其他節點，以及它們與本轉接器之間的 PHY 速率。</translation>
    </message>
    <message id="text_27">
        <source>Enabled</source>
        <translation>啟用</translation>
    </message>
    <message id="text_28">
        <source>Disabled</source>
        <translation>停用</translation>
    </message>
    <message id="text_33">
        <source>Operating channel, band scan, beacon back-off and preferred network coordinator.</source>
        <translation>工作頻道、頻段掃描、信標退避與偏好的網路協調者。</translation>
    </message>
    <message id="text_35">
        <source>Band</source>
        <translation>頻段</translation>
    </message>
    <message id="text_38">
        <source>Beacon power back-off (dB)</source>
        <translation>信標功率退避 (dB)</translation>
    </message>
    <message id="text_39">
        <source>Preferred network coordinator</source>
        <translation>偏好的網路協調者</translation>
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
        <translation>連線加密會保護同軸線上的流量；網路中的每個轉接器都需要相同的密碼。</translation>
    </message>
    <message id="text_46">
        <source>Privacy</source>
        <translation>加密</translation>
    </message>
    <message id="text_48">
        <source>Repeat password</source>
        <translation>再次輸入密碼</translation>
    </message>
    <message id="text_49">
        <source>The password must have 12 to 17 characters.</source>
        <translation>密碼長度必須為 12 至 17 個字元。</translation>
    </message>
    <message id="text_51">
        <source>Choose a firmware image and start the upgrade. Keep the adapter connected until it ends.</source>
        <translation>請選擇韌體映像檔並開始更新；完成前請保持轉接器連線。</translation>
    </message>
    <message id="text_52">
        <source>Upgrade</source>
        <translation>更新</translation>
    </message>
    <message id="text_53">
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message id="text_57">
        <source>Restore the factory settings of the adapter's band. Privacy is turned off.</source>
        <translation>還原轉接器所用頻段的出廠設定，並關閉加密。</translation>
    </message>
    <message id="text_60">
        <source>Restore Defaults</source>
        <translation>還原預設值</translation>
    </message>
    <message id="text_68">
        <source>Use 12 to 17 characters.</source>
        <translation>請使用 12 至 17 個字元。</translation>
    </message>
    <message id="text_69">
        <source>Enter the same password in both boxes.</source>
        <translation>請在兩個欄位輸入相同的密碼。</translation>
    </message>
    <message id="text_70">
        <source>Apply</source>
        <translation>套用</translation>
    </message>
    <message id="text_72">
        <source>The two passwords are not the same.</source>
        <translation>兩次輸入的密碼不一致。</translation>
    </message>
    <message id="text_76">
        <source>Scan the whole band</source>
        <translation>掃描整個頻段</translation>
    </message>
    <message id="text_77">
        <source>MoCA Settings</source>
        <translation>MoCA 設定</translation>
    </message>
    <message id="text_78">
        <source>Security</source>
        <translation>安全性</translation>
    </message>
    <message id="text_79">
        <source>Administration</source>
        <translation>管理</translation>
    </message>
    <message id="text_80">
        <source>Firmware Upgrade</source>
        <translation>韌體更新</translation>
    </message>
    <message id="text_82">
        <source>Node</source>
        <translation>節點</translation>
    </message>
    <message id="text_83">
        <source>MAC address</source>
        <translation>MAC 位址</translation>
    </message>
    <message id="text_84">
        <source>Tx PHY rate</source>
        <translation>傳送 PHY 速率</translation>
    </message>
    <message id="text_85">
        <source>Rx PHY rate</source>
        <translation>接收 PHY 速率</translation>
    </message>
    <message id="text_86">
        <source>Power level</source>
        <translation>功率位準</translation>
    </message>
    <message id="text_88">
        <source>Console version</source>
        <translation>主控台版本</translation>
    </message>
    <message id="text_89">
        <source>The adapter accepted the new settings.</source>
        <translation>轉接器已接受新設定。</translation>
    </message>
    <message id="text_90">
        <source>The settings could not be applied. Check the cable and try again.</source>
        <translation>無法套用設定，請檢查線路後再試一次。</translation>
    </message>
    <message id="text_93">
        <source>No adapter answers. Check the cable and the adapter's power.</source>
        <translation>沒有轉接器回應，請檢查線路與轉接器電源。</translation>
    </message>
    <message id="text_94">
        <source>Adapter found. Coax Console is connected to it.</source>
        <translation>已找到轉接器，Coax Console 已連線。</translation>
    </message>
    <message id="text_96">
        <source>The adapter's band is unknown, so the upgrade cannot start.</source>
        <translation>無法辨識轉接器的頻段，因此無法開始更新。</translation>
    </message>
    <message id="text_97">
        <source>Upgrading... keep the adapter connected.</source>
        <translation>更新中……請保持轉接器連線。</translation>
    </message>
    <message id="text_98">
        <source>Upgrade complete. Reset the adapter.</source>
        <translation>更新完成，請重設轉接器。</translation>
    </message>
    <message id="text_99">
        <source>Upgrade failed. Check the cable and reset the adapter.</source>
        <translation>更新失敗，請檢查線路並重設轉接器。</translation>
    </message>
    <message id="text_100">
        <source>Browse...</source>
        <translation>瀏覽……</translation>
    </message>
    <message id="text_101">
        <source>Coax Console may not capture network frames, so it cannot reach the adapter. Grant the right once with
%1
and start Coax Console again.</source>
        <translation>Coax Console 沒有擷取網路訊框的權限，因此無法連到轉接器。請執行一次
%1
然後重新啟動 Coax Console。</translation>
    </message>
    <message id="text_102">
        <source>Password</source>
        <translation>密碼</translation>
    </message>
    <message id="text_120">
        <source>A firmware upgrade is running. Closing now stops it and the adapter must then be reset. Close anyway?</source>
        <translation>韌體更新正在進行。現在關閉會中止更新，之後必須重設轉接器。仍要關閉嗎？</translation>
    </message>
    <message id="text_121">
        <source>Network</source>
        <translation>網路</translation>
    </message>
    <message id="text_122">
        <source>PHY rates between every pair of nodes, and to and from each node over the last 10 minutes.</source>
        <translation>每對節點之間的 PHY 速率，以及過去 10 分鐘內往返各節點的速率。</translation>
    </message>
    <message id="text_123">
        <source>Full mesh</source>
        <translation>全網狀</translation>
    </message>
    <message id="text_124">
        <source>Last 10 minutes</source>
        <translation>過去 10 分鐘</translation>
    </message>
    <message id="text_125">
        <source>Save…</source>
        <translation>儲存…</translation>
    </message>
    <message id="text_126">
        <source>Mbit/s</source>
        <translation>Mbit/s</translation>
    </message>
    <message id="text_127">
        <source>no report</source>
        <translation>無回報</translation>
    </message>
    <message id="text_128">
        <source>this adapter</source>
        <translation>本轉接器</translation>
    </message>
    <message id="text_129">
        <source>network coordinator</source>
        <translation>網路協調器</translation>
    </message>
    <message id="text_130">
        <source>From %1
to %2: %3 Mbit/s</source>
        <translation>從 %1
到 %2：%3 Mbit/s</translation>
    </message>
    <message id="text_131">
        <source>From %1
to %2: no report</source>
        <translation>從 %1
到 %2：無回報</translation>
    </message>
    <message id="text_132">
        <source>No nodes to show: the adapter has not answered.</source>
        <translation>沒有可顯示的節點：轉接器未回應。</translation>
    </message>
    <message id="text_133">
        <source>Time</source>
        <translation>時間</translation>
    </message>
    <message id="text_134">
        <source>PHY rate (Mbit/s)</source>
        <translation>PHY 速率 (Mbit/s)</translation>
    </message>
    <message id="text_135">
        <source>Node %1</source>
        <translation>節點 %1</translation>
    </message>
    <message id="text_136">
        <source>Solid line: rate to the node; dashed line: rate from the node</source>
        <translation>實線：到該節點的速率；虛線：來自該節點的速率</translation>
    </message>
    <message id="text_137">
        <source>Saved:
%1</source>
        <translation>已儲存：
%1</translation>
    </message>
    <message id="text_138">
        <source>Could not write %1.</source>
        <translation>無法寫入 %1。</translation>
    </message>
    <message id="text_139">
        <source>The adapter did not answer at %1. Select the page to read it again.</source>
        <translation>轉接器在 %1 未回應。請再次選取此頁以重新讀取。</translation>
    </message>
    <message id="text_140">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band D defaults (channel 1150 MHz). Continue?</source>
        <translation>轉接器的頻道既不在 D 頻段也不在 E 頻段。還原預設值將寫入 D 頻段的預設值（頻道 1150 MHz）。要繼續嗎？</translation>
    </message>
    <message id="text_141">
        <source>The adapter's channel is in neither band D nor band E. Restore Defaults will write the band E defaults (channel 575 MHz). Continue?</source>
        <translation>轉接器的頻道既不在 D 頻段也不在 E 頻段。還原預設值將寫入 E 頻段的預設值（頻道 575 MHz）。要繼續嗎？</translation>
    </message>
    <message id="text_142">
        <source>Reading the adapter…</source>
        <translation>正在讀取轉接器…</translation>
    </message>
    <message id="text_143">
        <source>Applying the change on the adapter…</source>
        <translation>正在套用轉接器的變更…</translation>
    </message>
    <message id="text_144">
        <source>Finishing the change on the adapter…</source>
        <translation>正在完成轉接器的變更…</translation>
    </message>
    <message id="text_145">
        <source>Nodes that left the coax network after the change: %1 (%2 before, %3 now). Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>變更後離開同軸網路的節點：%1（之前 %2，現在 %3）。請讓其他轉接器使用相同的加密、密碼和頻道，或復原此變更。</translation>
    </message>
    <message id="text_146">
        <source>The coax link went down after the change. Give the other adapters the same privacy, password and channel, or undo the change.</source>
        <translation>變更後同軸連線中斷。請讓其他轉接器使用相同的加密、密碼和頻道，或復原此變更。</translation>
    </message>
</context>
</TS>
