<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- Translations of the main window's form for the translation test: each translated text must
     show in the window built after the catalogue is installed, and its source text must not.
     Add messages at the end. -->
<TS version="2.1" language="de_DE">
<context>
    <name>CApplication</name>
    <message>
        <source>Timing Application</source>
        <translation>Zeitnahme</translation>
    </message>
    <message>
        <source>Prepare</source>
        <translation>Vorbereiten</translation>
    </message>
    <message>
        <source>Best lap time</source>
        <translation>Schnellste Runde</translation>
    </message>
    <message>
        <source>Timer</source>
        <translation>Zeitmessung</translation>
    </message>
    <message>
        <source>Print preview</source>
        <translation>Druckvorschau</translation>
    </message>
</context>
</TS>
