// The string ids of the text tables: every text the window shows is looked
// up by one of these in the table of the chosen language. The numbers are
// the message ids of the tables ("text_<n>") and must not change.
#pragma once

namespace coaxconsole {

enum class TextId : int {
    // page tree
    TreeStatus = 1,
    TreeDeviceStatus = 2,
    TreeMocaRates = 3,
    TreeSettings = 5,
    TreeSecurity = 6,
    TreeAdmin = 7,
    TreeRestoreDefaults = 8,
    TreeFirmwareUpgrade = 10,

    // device status page (its title is TreeDeviceStatus)
    DeviceStatusDescription = 11,
    Model = 12,
    FirmwareVersion = 14,
    MocaVersion = 16,  // also the rates list's version column
    MacAddress = 17,
    LinkStatus = 18,
    ChannelFrequency = 19,  // also the settings page's channel caption
    ConsoleVersion = 88,

    // MoCA rates page (its title is TreeMocaRates)
    RatesDescription = 20,
    ColumnNode = 82,
    ColumnMacAddress = 83,
    ColumnTxRate = 84,
    ColumnRxRate = 85,
    ColumnPower = 86,

    // settings and security pages
    Enabled = 27,
    Disabled = 28,
    Apply = 70,
    SettingsTitle = 77,
    SettingsDescription = 33,
    Band = 35,
    BandD = 42,
    BandE = 43,
    ScanWholeBand = 76,
    BeaconBackoff = 38,
    PreferredCoordinator = 39,
    SecurityTitle = 78,
    SecurityDescription = 45,
    Privacy = 46,
    Password = 102,
    PasswordLengthHint = 68,
    RepeatPassword = 48,
    SamePasswordHint = 69,

    // restore defaults page
    AdminTitle = 79,
    AdminDescription = 57,
    RestoreDefaults = 60,

    // firmware upgrade page
    UpgradeTitle = 80,
    UpgradeDescription = 51,
    Browse = 100,
    Upgrade = 52,
    Clear = 53,
    UpgradeBandUnknown = 96,
    Upgrading = 97,
    UpgradePassed = 98,
    UpgradeFailed = 99,

    // message boxes
    SettingsAccepted = 89,
    SettingsFailed = 90,
    PasswordsDiffer = 72,
    PasswordLength = 49,
    NoAdapter = 93,
    AdapterFound = 94,
    CaptureRightMissing = 101,  // %1: the command that grants it
    CloseWhileUpgrading = 120,

    // network page
    TreeNetwork = 121,
    NetworkDescription = 122,
    NetworkMeshTab = 123,
    NetworkHistoryTab = 124,
    NetworkSave = 125,
    NetworkMbps = 126,
    NetworkNoReport = 127,
    NetworkThisAdapter = 128,
    NetworkCoordinator = 129,
    NetworkCellTip = 130,  // %1 from, %2 to, %3 rate
    NetworkNoReportTip = 131,  // %1 from, %2 to
    NetworkNoNodes = 132,
    NetworkTimeAxis = 133,
    NetworkRateAxis = 134,
    NetworkChartNode = 135,  // %1 node id
    NetworkChartKey = 136,
    NetworkSaved = 137,  // %1 the files
    NetworkSaveFailed = 138,  // %1 the file
    NetworkNoAnswer = 139,  // %1 the time

    // Restore Defaults for a channel in neither band: which band's defaults
    RestoreBandDDefaults = 140,
    RestoreBandEDefaults = 141,

    // what a page is doing while the adapter works, and the wait of a close
    BusyReading = 142,
    BusyApplying = 143,
    FinishingChange = 144,

    // after a change that cut the adapter off from its network
    ChangeCutNodesOff = 145,  // %1 nodes that left, %2 nodes before, %3 now
    ChangeTookLinkDown = 146,
};

}  // namespace coaxconsole
