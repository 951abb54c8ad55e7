#!/usr/bin/env python3
"""Writes Orlaven-guide.html ("使用说明"), the Chinese guide of the release package (UTF-8 HTML).

The list of log lines is made from the catalogue table in gen-catalogue.py,
the same table that src/sync/messages.cpp is generated from, so the guide
names every line the program can write. A line without advice below stops
this script.

Usage: scripts/make-guide.py <out.html> <version>
"""
import html
import importlib.util
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import guide_fleet  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def catalogue():
    found = importlib.util.spec_from_file_location("gen_catalogue", HERE / "gen-catalogue.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.PREFIX, module.MESSAGES


def readable(body):
    """The format's body with its arguments shown as placeholders."""
    return body.replace("%d.%d.%d.%d", "A.B.C.D").replace("%d", "N").replace("%s", "（原因）")


# What each line means and what to do about it, by catalogue key.
ADVICE = {
    "MsgStatusOkPrimary": ("主服务器状态正常，N 为它当前跟踪的卫星数。",
                           "无需处理。卫星数长期很少（例如 1–3 颗）时，检查服务器天线的位置和线缆。"),
    "MsgStatusOkBackup": ("备服务器状态正常，N 为卫星数。",
                          "无需处理。若同一周期里前面出现了主服务器的失败行，说明这次是由备服务器授时，应检查主服务器。"),
    "MsgInvalidStatusPrimary": ("主服务器回答的状态无效，或在 2 秒内没有回答状态查询（UDP 37 端口）。",
                                "检查主服务器是否开机、网线和 IP 地址是否正确、防火墙是否放行 UDP 37 和 123；"
                                "服务器刚开机时要等它锁定卫星。可用 orlaven-check 单独检查。"),
    "MsgInvalidStatusBackup": ("备服务器回答的状态无效，或在 2 秒内没有回答。",
                               "同上，检查备服务器。"),
    "MsgNoSatellitesPrimary": ("主服务器在线，状态有效，但没有跟踪到卫星，它的时间不可信，所以不从它取时间。",
                               "检查主服务器的 GPS 天线、天线线缆和安装位置（要能看到天空）。"),
    "MsgNoSatellitesBackup": ("备服务器在线，但没有跟踪到卫星。",
                              "检查备服务器的 GPS 天线。"),
    "MsgCheckPrimaryFailed": ("同步时主服务器没有通过状态检查（前一行写明原因），本周期改用备服务器。只写入日志，面板不显示。",
                              "看前一行的原因并处理主服务器。"),
    "MsgCheckBackupFailed": ("同步时备服务器也没有通过状态检查。只写入日志。",
                             "看前一行的原因并处理备服务器。"),
    "MsgSyncedPrimary": ("已按主服务器校准本机时钟。行首时间是校准后的时间，N 秒为校准前本机与服务器的偏差（正数表示本机慢）。",
                         "无需处理。每次偏差都很大时，检查本机主板电池，或是否有别的程序（如 Windows Time 服务）也在改时间。"),
    "MsgSyncedBackup": ("已按备服务器校准本机时钟（主服务器本周期失败）。",
                        "本机时间正确；请检查主服务器，前面几行写明了它失败的原因。"),
    "MsgSetClockFailedPrimary": ("从主服务器取得了时间（偏差 N 秒），但 Windows 拒绝修改本机时钟；本周期接着尝试备服务器。",
                                 "单机方式下确认 Orlaven.exe 以管理员身份运行；服务方式下确认服务“Orlaven”已用 /install 安装（它以 LOCAL SERVICE 运行并带有修改系统时间的特权），"
                                 "并且没有组策略禁止修改系统时间。"),
    "MsgSetClockFailedBackup": ("从备服务器取得了时间，但同样无法修改本机时钟。",
                                "同上。"),
    "MsgOffsetRefusedPrimary": ("主服务器状态正常，但它的时间与本机相差 N 秒（超过 1000 秒），而另一台服务器没有给出一致的时间"
                                "（不健康、没有回答，或与它相差超过 2 秒），所以没有按它校时；本周期改试备服务器，"
                                "若也不成功则本周期算失败（托盘提示和图标同“同步失败”）。GPS 接收机周数翻转后会落后约 19.6 年，"
                                "误设成本地时间的服务器会快 8 小时。",
                                "检查并改正该服务器的时间（UTC）。如果错的是本机自己的时钟（例如主板电池没电）而且只有一台服务器，"
                                "请手动把本机时间设到大致正确一次，之后 Orlaven 会照常校时；有两台时间一致的服务器时，"
                                "本机时钟差多少年都会照常校准。"),
    "MsgOffsetRefusedBackup": ("备服务器的时间与本机相差 N 秒（超过 1000 秒），且主服务器没有给出一致的时间，所以没有按它校时。",
                               "同上，检查并改正备服务器的时间；或在只有一台服务器且本机时钟本身错了时，手动设置本机时间一次。"),
    "MsgNoTimeReplyPrimary": ("主服务器回答了状态查询（状态正常），但在 2 秒内没有回答校时请求（UDP 123 端口）；本周期改用备服务器。",
                              "检查服务器的 NTP 服务是否开启，防火墙是否放行 UDP 123（进出两个方向）。可用 orlaven-check 单独检查。"),
    "MsgNoTimeReplyBackup": ("备服务器状态正常，但没有回答校时请求。",
                             "同上，检查备服务器的 NTP 服务和 UDP 123 端口。"),
    "MsgReplyRefusedPrimary": ("主服务器回答了校时请求，但应答没有通过检查，冒号后写明原因：应答过短、服务器未同步（闰秒指示 3）、"
                               "不是服务器应答、层级无效（0 或 16 以上）、无发送时间、与请求不符（过期、重放或伪造的应答）、"
                               "偏差超出范围。本周期改用备服务器。",
                               "“服务器未同步”“层级无效”：等服务器锁定卫星，或检查它的配置；“与请求不符”：检查网络上是否有"
                               "别的设备冒充该地址；其他原因：检查服务器固件，可用 orlaven-check 查看详情。"),
    "MsgReplyRefusedBackup": ("备服务器的校时应答没有通过检查，冒号后写明原因。",
                              "同上，按原因检查备服务器。"),
    "MsgSyncBothFailed": ("本周期主、备服务器都失败，本机时钟没有校准。托盘提示变为“同步失败”，图标带红色标记。",
                          "看前面几行找出两台服务器各自的原因；网络恢复后点“手动校时”或托盘菜单“立即同步”再试一次。"),
    "MsgQueryBothFailed": ("面板上的“查 询”按钮：主、备服务器的状态检查都失败（只查询，不校时）。",
                           "同“检查主/备服务器失败”：逐一检查两台服务器和网络。"),
    "MsgRateRefused": ("Windows 拒绝了 Orlaven 调整时钟速率的请求（平时小的偏差靠微调速率慢慢校准，时间不会后退）。"
                       "此后每次同步都直接设置本机时间，和以前一样。本行每次启动最多写一次。",
                       "同“设置本机时间失败”：确认有修改系统时间的特权，并且没有组策略禁止修改系统时间。"),
    "MsgEngineNameRefused": ("本机上有一个不是系统、管理员或 Orlaven 服务创建的程序先占用了单实例名称 Global\\ORLAVEN"
                             "（任何标准用户都能创建这个名称）。Orlaven 不把它当作另一个正在校时的 Orlaven，照常运行。",
                             "找出并结束该程序（例如用 Sysinternals Handle 查找名称 ORLAVEN 的持有者），它可能是恶意的；"
                             "同一时间只运行服务或经典程序之一。"),
    "MsgPipeUnavailable": ("服务无法建立与会话面板之间的管道 \\\\.\\pipe\\Orlaven，多半是别的程序在服务停止期间占用了这个名称。"
                           "服务照常校时，每 N 秒重试一次；在此期间各面板显示“Orlaven 服务未运行”。",
                           "找出并结束占用该管道名的程序；占用解除后服务会自行建立通道，无需重启服务。"),
    "MsgPipeRestored": ("之前无法建立的面板通道现已建立，各会话面板会在半秒内重新连接。",
                        "无需处理。"),
    "MsgServiceSidMissing": ("服务进程的令牌里还没有服务自己的 SID（NT SERVICE\\Orlaven）：Windows 在下次启动系统后才让新的服务 SID 设置生效。"
                             "在此之前服务写日志和为面板建立更多管道实例的权限都不起作用，部分日志行可能写不进去。",
                             "在方便时重新启动计算机一次。"),
}

STYLE = """
body { font-family: "Microsoft YaHei", "微软雅黑", "WenQuanYi Micro Hei", sans-serif; max-width: 56em;
       margin: 2em auto; padding: 0 1em; line-height: 1.6; color: #222; }
h1 { border-bottom: 2px solid #1f4e9a; padding-bottom: .2em; }
h2 { margin-top: 1.8em; color: #1f4e9a; }
code, pre { font-family: Consolas, "Courier New", monospace; background: #f3f5f9; }
pre { padding: .6em .8em; overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #c8d0dc; padding: .35em .5em; vertical-align: top; text-align: left; }
th { background: #e8eef8; }
td.line { white-space: nowrap; font-family: Consolas, "Microsoft YaHei", monospace; }
"""


def log_table():
    prefix, messages = catalogue()
    missing = [key for key, _ in messages if key not in ADVICE]
    if missing:
        raise SystemExit("make-guide: no advice for " + ", ".join(missing))
    rows = []
    for key, body in messages:
        meaning, action = ADVICE[key]
        rows.append("<tr><td class=\"line\">%s</td><td>%s</td><td>%s</td></tr>" % (
            html.escape(readable(body)), html.escape(meaning), html.escape(action)))
    example = prefix.replace("%4d", "2024", 1).replace("%2d", " 3", 1).replace("%2d", " 5", 1) \
        .replace("%2d", " 9", 1).replace("%2d", " 7", 1).replace("%2d", " 2", 1)
    return example, "\n".join(rows)


def page(version):
    example, rows = log_table()
    a, b, c, d = (int(x) for x in version.split("."))
    fleet = guide_fleet.fleet_sections(version, f"{a}.{b}.{256 * c + d}")
    return f"""<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Orlaven {version} 使用说明</title>
<style>{STYLE}</style>
</head>
<body>
<h1>Orlaven {version} 使用说明</h1>

<h2>Orlaven 做什么</h2>
<p>Orlaven 让这台电脑的时钟与局域网里的两台 GPS 时间服务器（主服务器和备服务器）保持一致。
每次同步前，它先用一个简短的状态查询（UDP 37 端口）询问服务器状态是否有效、跟踪到几颗卫星；
只有状态有效且至少有一颗卫星的服务器，才会被用来校时（一次 SNTP 交换，UDP 123 端口）。
主服务器有任何问题时，改用备服务器。它按设定的间隔（分钟）自动同步，也可以随时手动同步。</p>
<p>程序平时只在任务栏通知区域（托盘）显示一个图标；每件事都以一行中文写入程序所在文件夹的
<code>Orlaven.log</code>；设置保存在同一文件夹的 <code>Orlaven.cfg</code> 中。
修改系统时间需要管理员权限，程序启动时会请求管理员权限。</p>

<h2>包里的文件</h2>
<table>
<tr><th>文件</th><th>用途</th></tr>
<tr><td><code>Orlaven.exe</code></td><td>单机方式的托盘程序；也负责安装/删除服务（<code>/install</code>、<code>/uninstall</code>）和打开设置（<code>/settings</code>）。</td></tr>
<tr><td><code>OrlavenService.exe</code></td><td>服务“Orlaven”：开机起同步时钟，不论有没有人登录。</td></tr>
<tr><td><code>OrlavenPanel.exe</code></td><td>会话面板：每个用户登录时启动，以用户自己的权限显示服务的状态。</td></tr>
<tr><td><code>orlaven-check.exe</code></td><td>命令行检查工具：查询服务器状态并测量一次时间偏差，不改任何东西。</td></tr>
<tr><td><code>orlaven-prometheus.cmd</code></td><td>示例脚本：把 orlaven-check 的 Prometheus 输出写入监控采集器的文本文件目录（见“Prometheus 监控”）。</td></tr>
<tr><td><code>Orlaven-guide.html</code></td><td>本说明（使用说明）。</td></tr>
<tr><td><code>Orlaven-{version}-win64.msi</code></td><td>Windows Installer 安装包：在多台电脑上安装、升级和删除（见“在多台电脑上安装”）。</td></tr>
<tr><td><code>SHA256SUMS</code></td><td>以上文件的 SHA-256 校验值，用于确认文件完整。</td></tr>
</table>

<h2>第一次运行与设置</h2>
<p>把文件解压到一个固定的文件夹，例如 <code>C:\\Program Files\\Orlaven</code>，双击 <code>Orlaven.exe</code>。
该文件夹里还没有 <code>Orlaven.cfg</code> 时，程序先打开“校时设置”对话框：</p>
<ul>
<li><b>主NTP服务器IP</b>、<b>备NTP服务器IP</b>：两台时间服务器的 IPv4 地址。</li>
<li><b>同步间隔(分钟)</b>：自动同步的间隔，默认 30 分钟。</li>
<li><b>快慢修正</b>：−5 到 +5 秒，校时后在服务器时间上再加上的秒数，一般为 0。</li>
</ul>
<p>点“确 定”后设置写入 <code>Orlaven.cfg</code>，以后启动不再询问；点面板上的“设 置”可随时修改，修改立即生效。
程序只在自己的文件夹里读写 <code>Orlaven.cfg</code> 和 <code>Orlaven.log</code>，不论从哪里启动。
同一台电脑只能运行一个 Orlaven，再次启动会直接退出。</p>

<h2>面板按钮与托盘菜单</h2>
<p>左键单击托盘图标打开面板（屏幕右下角的小窗口，托盘图标随之隐藏）。面板上有两行文字：
上一行是最近一次状态查询的结果，下一行是最近一次同步的结果。五个按钮：</p>
<table>
<tr><th>按钮</th><th>作用</th></tr>
<tr><td>手动校时</td><td>立即同步一次。同步进行中，“手动校时”和“查 询”暂时不可用。</td></tr>
<tr><td>日 志</td><td>用记事本打开 <code>Orlaven.log</code>。</td></tr>
<tr><td>隐 藏</td><td>把面板收回托盘。</td></tr>
<tr><td>设 置</td><td>打开“校时设置”。</td></tr>
<tr><td>查 询</td><td>只查询服务器状态（先主后备），不校时。</td></tr>
</table>
<p>右键单击托盘图标打开菜单：<b>立即同步</b>（同“手动校时”）和 <b>退出</b>（需要退出密码）。</p>
<p>鼠标停在托盘图标上时，提示的第二行显示最近一次同步的结果：
“上次同步：时间 主/备 偏差N秒”，或“同步失败：时间”。
最近一次同步失败时，图标右下角带一个红色标记，下一次同步成功后恢复原样。这样不用打开面板就能看出哪台电脑有问题。</p>
<p>电脑从睡眠或休眠中唤醒后，Orlaven 等待约 10 秒（让网络恢复），然后自动同步一次，效果同“立即同步”。</p>

<h2>日志中的每一行</h2>
<p>每行以本地时间开头，例如 <code>{html.escape(example)}</code>，后面是下表中的一句。
表中的 A.B.C.D 代表服务器地址，N 代表一个数。日志文件用 GBK 编码，只会增长，可以随时复制或查看。
一次同步通常写一到五行：先是服务器的状态行，然后是“已同步”或失败的行。</p>
<table>
<tr><th>日志内容</th><th>含义</th><th>怎么办</th></tr>
{rows}
</table>

<h2>退出密码</h2>
<p>从托盘菜单选“退出”，或在面板上按 Esc、Alt+F4 时，程序要求输入退出密码；密码正确才会退出，
防止操作人员误关闭校时程序。密码保存在 <code>Orlaven.cfg</code> 中，设置对话框不显示也不修改它；
没有设置密码时直接点“确定”即可退出。需要统一密码时，把带密码的 <code>Orlaven.cfg</code> 随程序一起分发。</p>

<h2>在多台电脑上安装</h2>
<p>多人使用的电脑、长时间停在登录界面的电脑，以及按最小权限原则管理、用户以标准用户登录的电脑，
应当用服务方式安装：Windows 服务“Orlaven”（<code>OrlavenService.exe</code>）从开机起就保持时钟同步，
不论有没有人登录；每个登录的用户通过会话面板（<code>OrlavenPanel.exe</code>）看到它的状态。
三个程序和 <code>Orlaven.cfg</code> 放在同一个文件夹里，例如 <code>C:\\Program Files\\Orlaven</code>；
服务把日志写到同一文件夹的 <code>Orlaven.log</code>。</p>
{fleet}

<h3>谁需要什么权限</h3>
<table>
<tr><th>谁</th><th>做什么</th><th>需要的权限</th></tr>
<tr><td>管理员、软件分发代理（SYSTEM）</td><td><code>/install</code>、<code>/uninstall</code>、<code>/disable-w32time</code></td><td>以管理员身份运行，或以 SYSTEM 运行</td></tr>
<tr><td>服务“Orlaven”</td><td>同步时钟、写日志、读设置</td><td>LOCAL SERVICE 账户和它自己的服务 SID；只声明修改系统时间这一项必需的特权；只对 <code>Orlaven.log</code> 有读写权限（<code>Orlaven.cfg</code> 只读，由管理员的设置对话框写入）</td></tr>
<tr><td>每个用户（包括标准用户）</td><td>会话面板：两行结果、提示、手动校时、立即同步、查 询、日 志、退出</td><td>不需要任何权限：面板以用户自己的权限运行，不请求提升</td></tr>
<tr><td>在电脑前的管理员</td><td>设 置</td><td>一次 UAC 提示：面板启动 <code>Orlaven.exe /settings</code>，该程序要求管理员权限</td></tr>
</table>

<h3>不用安装包：/install</h3>
<ol>
<li>在一台电脑上配置好 <code>Orlaven.cfg</code>（见“第一次运行与设置”），连同 <code>Orlaven.exe</code>、
<code>OrlavenService.exe</code>、<code>OrlavenPanel.exe</code>、<code>orlaven-check.exe</code>
复制到每台电脑的同一个文件夹。</li>
<li>以管理员或 SYSTEM 身份运行：
<pre>"C:\\Program Files\\Orlaven\\Orlaven.exe" /install /quiet</pre>
或同时停用 Windows Time 服务：
<pre>"C:\\Program Files\\Orlaven\\Orlaven.exe" /install /quiet /disable-w32time</pre>
它安装并启动服务“Orlaven”（开机自动启动，出错后自动重启），登记每个用户登录时启动会话面板，
登记事件源，并删除早期版本登记的计划任务“Orlaven”。文件夹或程序可由其他用户改写、或在网络路径和可移动磁盘上时，
它拒绝安装（见“谁可以写哪里，为什么”）。再次运行会就地更新：请各会话的面板退出，停止服务，更新登记，启动服务，
再重新启动面板；设置和日志保留。程序文件在使用中无法覆盖：换新版本时先运行 <code>/uninstall</code>，复制新文件，
再运行 <code>/install</code>（或者直接用安装包升级）。
带 <code>/quiet</code>，或在没有可见桌面的环境中（作为服务、以 SYSTEM 运行的分发代理、启动脚本）运行时，
不弹出任何消息框：结果写到标准输出，退出码 0 表示完成，1 表示失败，脚本可以据此判断。
不带 <code>/quiet</code> 在桌面上运行时，用消息框报告结果。
<code>Orlaven.exe</code> 是窗口程序：在命令提示符中直接输入时，结果会显示在提示符窗口中，但提示符不等它结束，
<code>%ERRORLEVEL%</code> 也不是它的退出码；要等待并取得退出码，请用
<pre>start /wait "" "C:\\Program Files\\Orlaven\\Orlaven.exe" /install /quiet
echo %ERRORLEVEL%</pre>（脚本和分发代理本来就会等待。）</li>
</ol>

<h3>标准用户看到什么</h3>
<p>登录后托盘里出现与单机版相同的图标；面板、提示和失败时的红色标记也都相同，两行文字实时来自服务。
“手动校时”“立即同步”和“查 询”交给服务执行，由服务写日志；“日 志”以用户自己的身份用记事本打开日志；
“设 置”需要管理员在 UAC 提示中确认（或输入管理员账户和密码），保存后服务立即使用新的设置；
“退出”仍需输入退出密码，只关闭本用户的面板，服务照常运行。
服务没有运行时，面板的两行文字和托盘提示都显示“Orlaven 服务未运行”，“手动校时”和“查 询”不可用；
服务恢复运行后，面板在半秒内自动重新连接，不需要任何操作。
快速切换用户或远程桌面时，每个会话都有自己的面板。
服务运行时再启动 <code>Orlaven.exe</code>，只会打开本会话的面板，而不会启动第二个同步程序：一台电脑始终只有一个。</p>

<h3>Windows Time 服务</h3>
<p>Windows Time 服务（w32time）也设置为同步时，会按自己的来源（time.windows.com 或域控制器；域成员约每 17 分钟一次）
再去改时钟，两个程序互相“拉扯”，时间来回跳动，日志里的偏差也就失去意义。
<code>/install</code> 会报告它的状态；<code>/install /disable-w32time</code> 停止并禁用它。
组策略可能重新启用它：只要它在运行并设置为同步，面板的托盘提示就多一行“注意：Windows 时间服务也在同步本机时钟”。
也可以手动停用：<pre>sc stop w32time
sc config w32time start= disabled</pre>（<code>start=</code> 后面的空格是必需的。）</p>

<h3>全部删除</h3>
<pre>"C:\\Program Files\\Orlaven\\Orlaven.exe" /uninstall /quiet</pre>
<p>请各会话的面板退出，停止并删除服务“Orlaven”、会话面板的登录启动项、事件源和早期版本的计划任务，保留 <code>Orlaven.cfg</code> 和
<code>Orlaven.log</code>；不再需要时，可随后删除整个文件夹。若提示服务“已标记为删除”，说明还有程序打开着它（例如“服务”控制台、任务管理器），关闭它们后重试。
Windows Time 服务保持原样；需要时用
<code>sc config w32time start= auto</code> 和 <code>sc start w32time</code> 重新启用。</p>

<h3>单机方式</h3>
<p>没有安装服务的电脑上，管理员双击 <code>Orlaven.exe</code> 仍是单机方式：程序自己同步、自己显示托盘和面板，
如前几节所述。</p>

<h2>用 orlaven-check 检查服务器</h2>
<p><code>orlaven-check.exe</code> 像面板的“查 询”一样询问服务器状态，再与第一台正常的服务器做一次 SNTP 交换，
打印测得的偏差。它从不修改时钟、日志或设置，可以在任何电脑上随时运行：</p>
<pre>cd /d "C:\\Program Files\\Orlaven"
orlaven-check.exe
orlaven-check.exe --primary 主服务器地址 --backup 备服务器地址</pre>
<p>不给地址时，它读取当前文件夹里的 <code>Orlaven.cfg</code>。输出先是与日志相同的状态行，然后是一行
<code>offset_seconds=… fine_offset_ms=… delay_ms=… server=…</code>（偏差为正表示服务器比本机快）。
退出码：0 表示有正常的服务器给出了时间；1 表示没有；2 表示参数错误或无法读取设置文件。</p>

<h2>Prometheus 监控</h2>
<p><code>orlaven-check.exe --format prometheus</code> 以 Prometheus 文本格式输出同一次测量（不再输出状态行，退出码不变）：</p>
<table>
<tr><th>指标</th><th>含义</th></tr>
<tr><td><code>orlaven_server_up{{role,address}}</code></td><td>1：服务器状态有效且至少一颗卫星；0：无效、无卫星或 2 秒内没有回答。只有被询问的服务器才有这一项（主服务器正常时不询问备服务器）。</td></tr>
<tr><td><code>orlaven_satellites{{role,address}}</code></td><td>服务器报告的卫星数（状态有效时才有）。</td></tr>
<tr><td><code>orlaven_offset_seconds{{role,address}}</code></td><td>服务器时间减本机时间，秒；正数表示服务器快。</td></tr>
<tr><td><code>orlaven_delay_seconds{{role,address}}</code></td><td>这次 SNTP 交换的往返时间，秒。</td></tr>
<tr><td><code>orlaven_check_success</code></td><td>1：有服务器给出了时间（退出码 0）；0：没有（退出码 1）。</td></tr>
<tr><td><code>orlaven_check_timestamp_seconds</code></td><td>检查的时间（1970 年起的秒数），可用来发现停止更新的数据。</td></tr>
</table>
<p>在 Windows 上通常用 windows_exporter 的文本文件采集器（textfile collector）收集：它读取一个文件夹里所有的
<code>*.prom</code> 文件。包里的 <code>orlaven-prometheus.cmd</code> 在程序文件夹中运行 orlaven-check，
先写入临时文件，再改名为 <code>orlaven.prom</code>，这样采集器不会读到写了一半的文件。
文件夹默认为 <code>C:\\Program Files\\windows_exporter\\textfile_inputs</code>，也可以作为第一个参数给出。
用计划任务每分钟运行一次，例如（以管理员身份）：</p>
<pre>schtasks /create /tn "Orlaven Prometheus" /sc minute /mo 1 /ru SYSTEM ^
  /tr "\\"C:\\Program Files\\Orlaven\\orlaven-prometheus.cmd\\""</pre>
<p>Prometheus 中可以据此报警，例如 <code>orlaven_check_success == 0</code>，
或 <code>abs(orlaven_offset_seconds) &gt; 1</code>，或 <code>time() - orlaven_check_timestamp_seconds &gt; 300</code>。</p>

<h2>校验文件</h2>
<p>在 Linux 或 Git Bash 中运行 <code>sha256sum -c SHA256SUMS</code>；在 PowerShell 中用
<code>Get-FileHash -Algorithm SHA256 文件名</code>，与 <code>SHA256SUMS</code> 中的值比较。</p>
</body>
</html>
"""


def main(argv):
    if len(argv) != 2:
        raise SystemExit("usage: make-guide.py <out.html> <version>")
    pathlib.Path(argv[0]).write_text(page(argv[1]), encoding="utf-8", newline="\n")


if __name__ == "__main__":
    main(sys.argv[1:])
