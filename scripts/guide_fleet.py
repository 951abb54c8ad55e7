"""The guide's sections on rolling Orlaven out to many desks with the Windows
Installer package (Group Policy, Intune, Configuration Manager), who may write
where, the Event Log's events (from scripts/gen-events.py's table) and the
signatures. make-guide.py puts them into the guide; plain strings, not
f-strings, so the command lines keep their braces."""
import html
import importlib.util
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def _events():
    spec = importlib.util.spec_from_file_location("gen_events", HERE / "gen-events.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


TYPE_NAMES = {"Information": "信息", "Warning": "警告", "Error": "错误"}


def event_rows():
    events = _events()
    names = dict(events.CATEGORIES)
    rows = []
    for number, _, kind, category, text, meaning, todo in events.EVENTS:
        rows.append("<tr><td>%d</td><td>%s</td><td>%s</td><td class=\"line\">%s</td><td>%s</td><td>%s</td></tr>" % (
            number, TYPE_NAMES[kind], html.escape(names[category]), html.escape(events.event_text(text)),
            html.escape(meaning), html.escape(todo)))
    return "\n".join(rows)


PACKAGE = """
<h3>用安装包分发（推荐）</h3>
<p>发行包里的 <code>Orlaven-{version}-win64.msi</code> 是 64 位、按计算机安装的 Windows Installer 安装包：
它把四个程序、<code>orlaven-prometheus.cmd</code> 和本说明安装到 <code>C:\\Program Files\\Orlaven</code>，
安装服务“Orlaven”（LOCAL SERVICE、自己的服务 SID、只声明修改系统时间的特权、出错后自动重启、路径带引号），
登记每个用户登录时启动会话面板、事件源“Orlaven”，并在“应用和功能”中列出 Orlaven（名称、版本、发布者、静默卸载命令）。
Windows Installer 只比较版本号的前三段，所以安装包的版本是 <code>VERSION</code> 的后两段合并而成：
{version} 在“应用和功能”中显示为 {msiversion}。</p>
<p>安装时可以用公共属性写入 <code>Orlaven.cfg</code>：</p>
<table>
<tr><th>属性</th><th>含义</th><th>例子</th></tr>
<tr><td><code>PRIMARYSERVER</code></td><td>主服务器的 IPv4 地址</td><td><code>PRIMARYSERVER=192.0.2.10</code></td></tr>
<tr><td><code>BACKUPSERVER</code></td><td>备服务器的 IPv4 地址</td><td><code>BACKUPSERVER=192.0.2.11</code></td></tr>
<tr><td><code>INTERVAL</code></td><td>同步间隔（分钟，1 以上的整数）</td><td><code>INTERVAL=30</code></td></tr>
<tr><td><code>CORRECTION</code></td><td>校正（秒，-5 到 5）</td><td><code>CORRECTION=0</code></td></tr>
<tr><td><code>EXITPASSWORD</code></td><td>退出密码（最多 256 字节 GBK）；不写入安装日志</td><td><code>EXITPASSWORD="my secret"</code></td></tr>
</table>
<p>第一次安装时，给出的属性写成 <code>Orlaven.cfg</code>（未给出的取默认值）；一个属性也不给时不写配置文件，
服务运行但不同步（事件 100），直到管理员保存设置。升级时保留现有的 <code>Orlaven.cfg</code>，
只改写给出的属性。属性值不合格（例如地址写错）时安装失败，退出码 1603，原因见日志。</p>
<pre>msiexec /i Orlaven-{version}-win64.msi /qn PRIMARYSERVER=192.0.2.10 BACKUPSERVER=192.0.2.11 INTERVAL=30 /l*v "%WINDIR%\\Temp\\Orlaven-install.log"</pre>
<p><code>/qn</code> 不显示任何界面；<code>/l*v 文件</code> 写出详细日志（安装失败时首先看它，搜索“return value 3”）。
退出码是 Windows Installer 自己的：0 成功，3010 成功但需要重启（例如有程序占用旧文件），
1603 安装失败，1618 另一个安装正在进行，1638 已安装同一产品的另一版本。</p>
<p><b>升级</b>：直接安装更高版本的安装包，命令相同（可不带属性）。它先请每个会话的面板退出、停止服务，
删除旧版本，安装新文件，启动服务，再在原来有面板的会话中重新启动面板；<code>Orlaven.cfg</code> 和
<code>Orlaven.log</code> 保留。安装较低的版本会被拒绝（退出码 1603）。</p>
<p><b>删除</b>：</p>
<pre>msiexec /x Orlaven-{version}-win64.msi /qn /l*v "%WINDIR%\\Temp\\Orlaven-remove.log"</pre>
<p>或用“应用和功能”中登记的产品代码 <code>msiexec /x {{产品代码}} /qn</code>。它请面板退出，停止并删除服务、
登录启动项和事件源，保留 <code>Orlaven.cfg</code> 和 <code>Orlaven.log</code>。</p>

<h3>组策略</h3>
<p>组策略的“软件安装”（计算机配置 → 策略 → 软件设置 → 软件安装，“已分配”）安装 <code>.msi</code> 时不能带属性。
两种做法：</p>
<ol>
<li>计算机启动脚本（计算机配置 → 策略 → Windows 设置 → 脚本 → 启动），以 SYSTEM 运行：
<pre>msiexec /i \\\\server\\share\\Orlaven-{version}-win64.msi /qn PRIMARYSERVER=192.0.2.10 BACKUPSERVER=192.0.2.11 /l*v "%WINDIR%\\Temp\\Orlaven-install.log"</pre>
已安装同一版本时，它什么也不改，很快结束。</li>
<li>“软件安装”分配安装包，再用组策略首选项（计算机配置 → 首选项 → Windows 设置 → 文件）把一台电脑上保存好的
<code>Orlaven.cfg</code> 复制到 <code>C:\\Program Files\\Orlaven\\Orlaven.cfg</code>；服务几秒内找到它并开始同步。</li>
</ol>
<p>删除：在“软件安装”中对该软件包选择“删除”→“立即从用户和计算机中卸载软件”。</p>

<h3>Intune</h3>
<p>添加应用 → “业务线应用”，上传 <code>Orlaven-{version}-win64.msi</code>；“应用安装上下文”选“设备”；
“命令行参数”填 <code>PRIMARYSERVER=192.0.2.10 BACKUPSERVER=192.0.2.11 INTERVAL=30</code>。
Intune 用产品代码检测是否已安装，自动静默安装与卸载（分配为“卸载”即删除）。
新版本：在同一应用中上传新的 <code>.msi</code>，它按上面的升级方式替换旧版本。</p>

<h3>Configuration Manager</h3>
<p>新建应用程序，部署类型“Windows Installer (*.msi 文件)”，安装程序：</p>
<pre>msiexec /i "Orlaven-{version}-win64.msi" /qn PRIMARYSERVER=192.0.2.10 BACKUPSERVER=192.0.2.11 /l*v "%WINDIR%\\Temp\\Orlaven-install.log"</pre>
<p>卸载程序 <code>msiexec /x {{产品代码}} /qn</code>（向导从安装包中读出产品代码，并用它作检测方法）；
安装行为“为系统安装”，无论用户是否登录。返回码：0 成功，3010 软重启，1641 硬重启，1618 快速重试，其余失败。</p>

<h3>谁可以写哪里，为什么</h3>
<p>服务以 LOCAL SERVICE 运行，有修改系统时间的权利；登录启动项在每个会话（包括管理员的）中运行
<code>OrlavenPanel.exe</code>；服务按 <code>Orlaven.cfg</code> 中的地址校时。所以能改写程序文件夹、其中的程序
或 <code>Orlaven.cfg</code> 的人，就能控制本机时钟，并在管理员的会话中运行自己的程序。
只应由 SYSTEM、Administrators 和 TrustedInstaller 改写它们：</p>
<ul>
<li><code>C:\\Program Files\\Orlaven</code>（安装包的位置）满足这一点；安装包还给该文件夹设置受保护的访问列表
（SYSTEM、Administrators、TrustedInstaller 完全控制，Users 只读和运行），即使用 <code>INSTALLDIR</code> 指定了别处也一样。</li>
<li>C 盘根目录下新建的文件夹、“下载”文件夹、共享的工具文件夹，通常允许 Authenticated Users 或 Users 改写：
不要把 Orlaven 放在那里。<code>/install</code> 读取文件夹和程序文件的访问列表，发现其他用户可以写入、删除、
更改权限或取得所有权时拒绝安装（退出码 1），并列出这些用户和他们能做什么。</li>
<li>网络路径（<code>\\\\server\\share</code>、映射的网络驱动器）和可移动磁盘也被拒绝：服务以 LOCAL SERVICE
无法从网络共享载入程序，分发代理的缓存文件夹在安装后会被清除。</li>
<li>服务只能写 <code>Orlaven.log</code>；<code>Orlaven.cfg</code> 由管理员（设置对话框或安装包）写入。</li>
</ul>

<h3>事件日志</h3>
<p>服务把重要的事情写到 Windows 事件日志的“应用程序”日志中，来源“Orlaven”，文字与 <code>Orlaven.log</code>
中对应的行相同（<code>Orlaven.log</code> 本身不变）。监控系统可以按下面的事件 ID 报警。
“连续未同步”只在超过三个同步间隔没有成功时报一次，直到下一次成功（事件 203）。</p>
<table>
<tr><th>ID</th><th>级别</th><th>类别</th><th>文字</th><th>含义</th><th>怎么办</th></tr>
{events}
</table>
<p>在 PowerShell 中查看：<code>Get-WinEvent -FilterHashtable @{{LogName='Application'; ProviderName='Orlaven'}} -MaxEvents 20</code>。</p>

<h3>签名</h3>
<p>发布者可以用代码签名证书为四个程序和安装包签名（Authenticode，SHA-256），这样应用程序控制（AppLocker、
WDAC）可以按发布者放行，SmartScreen 和“只提升已签名程序”的策略也认得它们（否则“设 置”在这样的电脑上无法运行）：</p>
<pre>ORLAVEN_SIGN_PASSWORD='证书密码' bash scripts/package --sign 证书.pfx --timestamp http://timestamp.example.com</pre>
<p>不带 <code>--sign</code> 时构建的是未签名的安装包，两次构建的字节完全相同；签名记录签名时间，签名后的包不再逐字节相同。
<code>--timestamp</code> 让签名在证书过期后仍然有效；不给时不联系任何服务器。
在 Windows 上检查：<code>Get-AuthenticodeSignature "C:\\Program Files\\Orlaven\\Orlaven.exe"</code>，
在 Linux 上：<code>osslsigncode verify -in Orlaven.exe</code>。</p>
"""


def fleet_sections(version, msi_version):
    return (PACKAGE.replace("{version}", version).replace("{msiversion}", msi_version)
            .replace("{events}", event_rows()).replace("{{", "{").replace("}}", "}"))
