// Every user-facing text of the windowed programs that is not part of a
// dialog or menu template (those stay in resources/orlaven.rc), written once
// here for every program built on ui/. UTF-16, the window boundary's form;
// the activity-log lines are GBK and live in the log catalogue instead.
#pragma once

namespace orlaven::ui::text {

// The notification icon's tip with no cycle behind it, and the first line of
// every later tip.
inline constexpr char16_t kTrayTitle[] = u"NTP时钟同步";

// The tip's second line: "上次同步：<time> 主 偏差<n>秒" or "同步失败：<time>".
inline constexpr char16_t kTipLastSync[] = u"\n上次同步：";
inline constexpr char16_t kTipPrimary[] = u" 主";
inline constexpr char16_t kTipBackup[] = u" 备";
inline constexpr char16_t kTipOffset[] = u" 偏差";
inline constexpr char16_t kTipSeconds[] = u"秒";
inline constexpr char16_t kTipSyncFailed[] = u"\n同步失败：";
// The session panel's tip while the service is not running, and the line
// added while the Windows Time service synchronises the clock as well.
inline constexpr char16_t kTipNoService[] = u"\nOrlaven 服务未运行";
inline constexpr char16_t kTipOtherTimeService[] = u"\n注意：Windows 时间服务也在同步本机时钟";
// Its state could not be read (access denied): the rate is not steered.
inline constexpr char16_t kTipTimeServiceUnknown[] =
    u"\n注意：无法查询 Windows 时间服务，不调节时钟频率";

// A save of the settings failed: from the settings dialog and from the first
// run's write of the defaults alike.
inline constexpr char16_t kSaveFailed[] =
    u"无法保存设置：配置文件 Orlaven.cfg 无法写入。\n请检查程序所在文件夹的写入权限后重试。";

// Start-up found a configuration file that cannot be read whole.
inline constexpr char16_t kDamagedConfig[] =
    u"配置文件 Orlaven.cfg 无法完整读取。\n\n"
    u"设置窗口将以默认值打开：按“确 定”保存一份新的配置；"
    u"按“取 消”则本次以默认值运行，原文件保持不变。";

// Start-up found the file held by another program (a virus scanner, a backup):
// it is not damaged, and nothing may be written over it.
inline constexpr char16_t kLockedConfig[] =
    u"配置文件 Orlaven.cfg 被占用，无法读取。\n\n"
    u"请关闭正在使用该文件的程序后重新启动 Orlaven。";

// The settings dialog found the file held by another program, and still held
// after reading it again for a while: its form stays empty and disabled, so
// nothing is saved over a file it could not read. Asked with 重试 (read it
// again) and 取消 (close the dialog).
inline constexpr char16_t kSettingsConfigHeld[] =
    u"配置文件 Orlaven.cfg 被占用，无法读取。\n\n"
    u"请关闭正在使用该文件的程序后重试。读取成功之前无法保存设置，原文件保持不变。";

// The settings dialog found a file that cannot be read whole. Asked with 是
// and 否, 否 the default: the form takes the defaults only with a yes, and 否
// closes the dialog.
inline constexpr char16_t kSettingsConfigDamaged[] =
    u"配置文件 Orlaven.cfg 无法完整读取。\n\n"
    u"是否以默认值填写设置？在设置窗口中按“确 定”，"
    u"将以一份新的配置替换原文件，退出密码为空；在此之前原文件保持不变。";

// The process may not set the clock.
inline constexpr char16_t kNoTimePrivilege[] = u"当前用户没有更改时间权限！";

// The session panel's two labels while the service is not running (shown as
// panel lines, so they reach the labels as GBK like every other line).
inline constexpr char16_t kServiceDownStatus[] = u"Orlaven 服务未运行，本机时钟暂不同步。";
inline constexpr char16_t kServiceDownSync[] = u"服务启动后，面板自动恢复显示。";

// The session panel could not start the settings program beside it.
inline constexpr char16_t kSettingsNotStarted[] =
    u"无法启动设置程序 Orlaven.exe。\n请确认它与 OrlavenPanel.exe 在同一文件夹中。";

// The settings were saved, but the service could not be told to read them.
inline constexpr char16_t kServiceNotTold[] =
    u"设置已保存，但未能通知 Orlaven 服务重新读取设置。\n"
    u"服务下次启动时将使用新的设置。";

}  // namespace orlaven::ui::text
