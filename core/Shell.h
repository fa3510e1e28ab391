#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdio>

// The user's environment: special folders, the stored data folders and the terminal.
namespace Platform {

// Shell special folders, by their CSIDL numbers.
inline constexpr int CSIDL_PERSONAL = 5; // the user's documents folder
inline constexpr int CSIDL_APPDATA = 26; // roaming application data; the XDG data folder elsewhere

// The folder's path, or empty text when the system cannot give one.
QString GetSpecialFolderPath(int csidl);

// Creates the maker's key "Software\Quillmoor" of the current user when it is missing (elsewhere
// its settings folder). A failure is not reported: nothing is ever written there.
void createVendorKey();

// The DataFolder value stored for one server version ("Tablewright 5" or "Tablewright 6"), as
// stored (unexpanded, up to a first NUL); defaultValue when there is none. A value that is not text
// raises EImportError "Invalid data type for 'DataFolder'". A settings file line with an unquoted
// comma is read as the text it holds, or, where quotes or escapes leave that in doubt, raises the
// same error naming the file.
QString readDataFolder(const QString &application, const QString &defaultValue);

// Whether the command line follows Windows' conventions: "/?" asks for help; a quotation mark is
// never part of a path (the C runtime reads "C:\Data\" as C:\Data" and what follows); Ctrl+C,
// Ctrl+Break and closing the console window stop a run, as SIGINT, SIGTERM and SIGHUP do elsewhere.
#ifdef _WIN32
inline constexpr bool windowsCommandLine = true;
#else
inline constexpr bool windowsCommandLine = false;
#endif

// Who runs the program, and where, as the report names them: the account's name (empty when the
// system gives none) and the computer's host name.
QString userName();
QString computerName();

// True when the stream is connected to a terminal.
bool isTerminal(std::FILE *stream);
// The width in columns of the terminal or console the stream writes to, as it is now (the operator
// may resize it at any time); 0 when the stream goes elsewhere or the terminal does not tell.
int terminalColumns(std::FILE *stream);
// False when the stream writes to a Windows console that would show escape codes as text (one
// whose virtual terminal processing is off, as it is unless a program turns it on); true elsewhere.
bool escapeCodesTakeEffect(std::FILE *stream);

// Writes text to standard output or error and flushes it: to a Windows console as its characters
// (WriteConsoleW, whatever the console's code page), as UTF-8 bytes to anything else (pipes, files,
// terminals elsewhere). False when the stream refused it, errno telling why.
bool writeText(std::FILE *stream, const QString &text);
// The same for UTF-8 text in pieces, which may end inside a character; not flushed.
bool writeUtf8(std::FILE *stream, QByteArrayView bytes);

// From now on SIGINT, SIGTERM and SIGHUP (Ctrl+C, Ctrl+Break and closing the console on Windows)
// no longer end the program but ask the run to stop; a second one ends it as usual. Blocking reads
// are interrupted rather than resumed. A closed console ends the program after a few seconds
// whatever it does: until then the run stops as after Ctrl+C.
void catchStopSignals();
// The number of the first such signal caught (SIGINT 2, SIGHUP 1, SIGTERM 15), or 0.
int stopSignal();
// Waits until the stream has something to read (true) or such a signal has come (false).
bool waitForInput(std::FILE *stream);

// The program's arguments (the program name first) exactly as typed, a leading U+FEFF included.
// False when an argument has no exact text in the system's encoding (bytes that are not valid
// there): refused then holds that argument, its other bytes written as \xHH.
bool commandLineArguments(int argc, char *argv[], QStringList &arguments, QString &refused);

// A write to a pipe whose reader has gone fails with an error instead of ending the program.
void ignoreBrokenPipe();

} // namespace Platform
