<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainWindow</name>
    <message>
        <source>PELM Vexaria</source>
        <translation>PELM Vexaria</translation>
    </message>
</context>
</TS>
