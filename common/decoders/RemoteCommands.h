#pragma once
// The road of a remote GUI command from a decoder thread to the program's command ring, which
// lives in a library above the decoders: the program installs a sink at start, and every push
// goes through it. Any thread may push; the sink is set before the decoders start.

class CString;

// code: a GUI command code; text: its data. False when the command was not taken.
typedef bool (*RemoteCommandSink)(int code, const CString& text);

// null uninstalls the sink.
void SetRemoteCommandSink(RemoteCommandSink sink);
// Hands the command to the sink. Refused and counted while no sink is installed (logged the first
// time) and when the sink refuses it (a full ring; logged every time, as a refused event is).
bool PushRemoteCommand(int code, const CString& text);
// Commands refused since the program started.
unsigned long long GetRefusedRemoteCommands();
