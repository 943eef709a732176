<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KavlinWineBuilderApplication</name>
    <message>
        <source>PELM Vexaria is initializing envrionment</source>
        <translation>PELM Vexaria 正在初始化环境</translation>
    </message>
    <message>
        <source>It will take a few minutes, please wait patiently.</source>
        <translation>这需要几分钟时间，请耐心等待。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>%1 is running.</source>
        <translation>%1 正在运行。</translation>
    </message>
    <message>
        <source>Service Agreement</source>
        <translation>服务协议</translation>
    </message>
    <message>
        <source>Welcome to use PELM Vexaria</source>
        <translation>欢迎使用 PELM Vexaria</translation>
    </message>
    <message>
        <source>I have fully read and agree to the %1</source>
        <translation>我已阅读并同意%1</translation>
    </message>
    <message>
        <source>Disagree</source>
        <translation>不同意</translation>
    </message>
    <message>
        <source>Agree</source>
        <translation>同意</translation>
    </message>
</context>
<context>
    <name>KavlinWineBuilderService</name>
    <message>
        <source>PELM Vexaria</source>
        <translation>PELM Vexaria</translation>
    </message>
    <message>
        <source>A window session is currently in progress; unable to open a new session window. Please close the current session and try again!</source>
        <translation>当前有窗口会话正在进行，无法打开新的会话窗口。请关闭当前会话后重试！</translation>
    </message>
</context>
<context>
    <name>Lyr::Widget::DApplication</name>
    <message>
        <source>Version: %1</source>
        <translation>版本：%1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>Lyr::Widget::DTitlebar</name>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Windows Software launcher via kavlin-wine</source>
        <translation>基于 kavlin-wine 的 Windows 软件启动器</translation>
    </message>
    <message>
        <source>Open url with bottles configure dialog for debugging</source>
        <translation>在容器配置窗口中打开程序以便调试</translation>
    </message>
    <message>
        <source>Fix program by installing components</source>
        <translation>通过安装组件修复程序</translation>
    </message>
    <message>
        <source>Open file with specified bottles and extension</source>
        <translation>用指定容器和扩展名打开文件</translation>
    </message>
    <message>
        <source>Update the base envrionment for all apps</source>
        <translation>更新所有应用的基础环境</translation>
    </message>
    <message>
        <source>Run as DBus service without UI</source>
        <translation>作为无界面的 DBus 服务运行</translation>
    </message>
    <message>
        <source>Update current installed wine version, such as &quot;kavlin-wine-staging&quot;</source>
        <translation>更新当前已安装的 wine 版本，例如“kavlin-wine-staging”</translation>
    </message>
    <message>
        <source>url of exe files to open</source>
        <translation>要打开的 exe 文件地址</translation>
    </message>
    <message>
        <source>PELM Vexaria</source>
        <translation>PELM Vexaria</translation>
    </message>
    <message>
        <source>PELM Vexaria is a tool for running/packing Windows applications. It supports running Windows applications directly and packing Windows applications into deb format.</source>
        <translation>PELM Vexaria 是一款运行和打包 Windows 应用的工具，支持直接运行 Windows 应用，以及将 Windows 应用打包为 deb 格式。</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>PELM Vexaria</source>
        <translation type="vanished">PELM Vexaria</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>PELM Vexaria</source>
        <translation>PELM Vexaria</translation>
    </message>
</context>
</TS>
