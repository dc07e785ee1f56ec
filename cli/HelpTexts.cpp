// The help texts of sealdoc-cli.
#include "Commands.h"

#include "LevelTexts.h"

#include <string>

// Windows has no signals: what the exit statuses of stopped runs mean there.
#ifdef _WIN32
#define SEALDOC_STOPPED_ON_WINDOWS                                                                 \
    "On Windows 130 is Ctrl-C or Ctrl-Break, and 143 the console closed, the user logged off or\n" \
    "the computer shut down.\n"
#else
// On every other platform the macro is an empty string literal. Each help text that names the stop
// statuses 130 and 143 ends with this macro right after its raw literal. Adjacent string literals
// are joined into one array at compile time, so on Windows the two-line note becomes the last
// lines of that text, and elsewhere the text is unchanged. The Windows note ends with a newline,
// as the raw literals do, so the joined text still ends on a full line and the output needs no
// newline added after it.
#define SEALDOC_STOPPED_ON_WINDOWS ""
#endif

namespace sealdoc::cli {

// The top-level help, one constant joined at compile time from the raw literal and the Windows
// note. Inside R"( and )" nothing is escaped and every space and line break is kept as typed. The
// description column of the usage lines is aligned by hand, so a longer command or argument list
// means shifting the other descriptions to match. The text opens with the program line, with no
// blank line before it, and ends with the exit status paragraph, which lists 0, 1, 2, 130 and 143.
// Scripts read that paragraph as the meaning of each status, so a change to what a command returns
// needs the same change here.
const char* const MainHelp =
    R"(sealdoc-cli: protect PDF files in batches with passwords and permissions.

Usage:
  sealdoc-cli encrypt [options] PATH...   encrypt PDF files, and the PDF files of folders;
                                          protected files are protected anew with their
                                          owner password (--source-password)
  sealdoc-cli decrypt [options] PATH...   write copies in clear of protected PDF files,
                                          opened with their owner password
  sealdoc-cli info [options] FILE...      show version, pages and encryption of PDF files
  sealdoc-cli help [COMMAND]              show this help, or a command's
  sealdoc-cli --version                   show the program's and the library's version

Run "sealdoc-cli COMMAND --help" for a command's options.

Exit status: 0 every file was done, 1 some file was refused or failed (the others were
still done) or some output was lost, 2 the command line was wrong (also with no arguments
at all), 130 stopped by Ctrl-C, 143 stopped by a termination request.
)" SEALDOC_STOPPED_ON_WINDOWS;

// The first half of the encrypt help: usage, passwords and re-protection of files already
// protected. It ends with the heading "Encryption:" and a newline, and it is not a complete text
// by itself. Only EncryptHelp hands it out, with LevelHelp() directly after it and
// EncryptHelpAfterLevels after that. Because the heading is its last line, whatever LevelHelp()
// writes appears right under it with no blank line between. Each option named here is what users
// are told encrypt accepts, so a renamed or new encrypt option needs the matching edit in this
// half or in the second.
const char* const EncryptHelpBeforeLevels = R"(Usage: sealdoc-cli encrypt [options] PATH...

Encrypts each PDF file with the PDF standard security handler and writes the result as a new
file named FOLDER/PREFIX + name + SUFFIX + ".pdf". A PATH that is a folder gives its *.pdf
files (any letter case), sorted by name. Files that are already encrypted, that cannot be
read as a PDF, or that are missing are reported with the reason; the run goes on with the
others (with --skip-encrypted, files already encrypted are passed over; with
--source-password, they are protected anew). A source file is replaced only with --in-place.
A PATH of "-" reads one PDF file from standard input (named "stdin.pdf" in an output folder;
not with a password file "-"); "-o -" writes the one encrypted file to standard output,
which may not be a terminal.

Passwords (at least one of the two must be non-empty):
  --user-password-file F    the user (open) password is the first line of file F;
                            "-" reads standard input (with both set to "-", the user
                            password is the first line and the owner password the next);
                            a file (or line) that holds no password is an error: to have
                            no user password, leave the option out
  --owner-password-file F   the owner (permissions) password, the same way
  --user-password TEXT      the user password itself (visible to other users of this
                            computer while the program starts; prefer a file)
  --owner-password TEXT     the owner password itself (the same caution)
  With no password option and a terminal attached, both passwords are asked for without
  echo. Leading and trailing spaces and control characters are removed from passwords, and
  a UTF-8 byte order mark at the start of a password file (or of standard input) is not
  part of the password.
  An empty owner password makes the owner password the same as the user password: whoever
  can open a document can then lift its restrictions, so the permissions are not protected.
  The run says so with a warning (on standard error, also with --quiet, and in the report).

Files that are already protected:
  --source-password TEXT    re-protect encrypted sources: a source that TEXT opens as its
                            owner password loses its old encryption and is encrypted at the
                            level, passwords and permissions of this run, like any other file
                            ("re-protected: rc4-40 -> aes-256" is said for each). A source
                            that TEXT opens only as its user password is refused: changing
                            its protection needs its owner password. A source TEXT does not
                            open is refused with that reason. The password is tried as
                            given, then with the spaces at its ends removed, as the new
                            passwords are. Not with --skip-encrypted.
  --source-password-file F  the same, the password being the first line of file F ("-":
                            standard input, read before the new passwords)

Encryption:
)";

// The encryption levels come between the two (LevelTexts.cpp).
const char* const EncryptHelpAfterLevels =
    R"(                   (PDFDocEncoding): Latin letters, digits and signs, the Latin-1 set and a
                   few more such as the euro sign and the typographic quotes; only the
                   first 32 characters count. A password with a character the level cannot
                   hold (Cyrillic, Greek, Chinese...) is refused before any file is touched,
                   with exit status 2.
  --allow LIST     what readers may do, a comma list of print, print-high, copy, modify,
                   annotate, fill-forms, accessibility, assemble; or all, or none
                   (default none). print-high is printing at full quality and implies
                   print; print alone allows printing at low quality only.
                   rc4-40 has switches for print, copy, modify and annotate only: there
                   print-high follows print, accessibility follows copy, fill-forms follows
                   annotate and assemble follows modify, and a warning names each
                   permission that comes out other than asked.
  --no-stamp       keep the documents' Creator and Producer (by default they become
                   "ZUD Ideruredid" and the maker's label)

Output (one of -o, --same-folder or --in-place is needed):
  -o, --output-dir DIR   write the encrypted files into folder DIR ("-": standard output),
                         made (with its parents) when missing; with -r, each file
                         keeps its folder below the folder it was found in:
                         "in/2024/jan/a.pdf" of "in" goes to "DIR/2024/jan/a.pdf"
  --flat                 with -r and -o (and only then): write every file into DIR
                         itself, whatever folder it was found in (files of one name then
                         share one output name, and the later ones are refused)
  --same-folder          write each encrypted file beside its source (not with -o); a
                         --prefix or --suffix is needed, since the output would otherwise
                         be the source itself (that is --in-place)
  --prefix P             put P before the name of each output file
  --suffix S             put S after the name of each output file (before ".pdf")
  --in-place             replace each source with its encrypted copy, under the source's
                         own name ("Report.PDF" stays "Report.PDF"); not with -o, --prefix
                         or --suffix.
                         A source that is a symbolic link, or a file with several names
                         (hard links), is refused: replacing it would leave the linked file,
                         or the other names, in clear. Name the file itself, or write the
                         output elsewhere. A read-only source (no write permission) is
                         refused unless --force is given.
  -f, --force            with --in-place: replace read-only sources too
  -n, --no-clobber       keep every file that exists under an output's name before the
                         run: its source is refused and the others go on. Without it an
                         existing file under an output's name is replaced.
  Two sources that would give the same output name: the later one is refused.
  An output that another run of sealdoc-cli is writing at the same time is refused ("is
  being written by another run"); the locks live in the user's runtime folder
  ($XDG_RUNTIME_DIR/sealdoc; on Windows %LOCALAPPDATA%\sealdoc), never beside the outputs.
  An output that is a symbolic link is written where the link leads; one that is a device
  or a pipe is refused.
  A hidden temporary ".NAME.XXXXXXXX.tmp" that a killed run left (where the file system
  has no unnamed files) is removed by the next run that writes into that folder.

Run:
  -r, --recursive   also take the PDF files of subfolders (never those whose names begin
                    with ".", never through links to folders)
  -j, --jobs N      files worked on in parallel, 1 to 256 (default: the number of
                    processors)
  --skip-encrypted  list files that are already encrypted as skipped instead of refused;
                    they do not make the exit status 1, so a second run over the same
                    folder (or over one that holds earlier outputs) ends with 0
  --dry-run         list each source with its output name and whether it would be
                    encrypted; write nothing
  --object-streams preserve|generate|disable
                    how objects are written: preserve (the default) keeps them in the
                    object streams the source had, the smallest copy that keeps its
                    layout; generate gathers them into new object streams (smaller
                    still, for PDF 1.5 readers and later); disable writes each on its own,
                    for very old readers. Object streams come with a cross-reference
                    stream, and their objects are encrypted with the stream that holds them
  --report FILE     write a JSON report: the level, the permissions asked for, the run's
                    warnings, and one record per file (source, output, pages, status,
                    reason, bytes in and out, milliseconds, the protection a re-protected
                    source had); "-" writes it to standard
                    output. The report may not be a source or an output of the run, nor
                    another PDF document; it is written complete or not at all (a run
                    stopped at once writes none). A link is followed; a character device,
                    a pipe or /dev/stdout is written into, never replaced
  -q, --quiet       no progress bar and no closing summary (refusals and warnings are still
                    reported)
  -h, --help        show this help

An option given twice must have the same value both times. Short options combine ("-rq",
"-rj4"), and a long option may be shortened to any prefix that names only it ("--dry").
rc4-40 and rc4-128 print a warning once per run: RC4 is broken by today's tools, so use
these levels only for old readers that cannot open AES.

Ctrl-C stops the run after the files in progress and writes the report; a second Ctrl-C,
a termination request (SIGTERM), or any other signal that ends a program (SIGHUP from a
closed terminal, SIGPIPE, SIGUSR1, SIGALRM...) stops it at once. No partial output file
is left either way.
Exit status: 0 every file was encrypted (or skipped with --skip-encrypted), 1 some file was
refused or failed, a folder held no PDF file, or the listing or report was lost (a full
disk), 2 usage error, 130 stopped by Ctrl-C, 143 stopped by a termination request, 128 + N
stopped by another signal N.
)" SEALDOC_STOPPED_ON_WINDOWS;

// The decrypt help, one text with no part built at run time; the Windows note follows its exit
// status paragraph, which names 130 and 143. Several lines defer to encrypt ("as for encrypt", "as
// encrypt does", the same naming, places and safety), so those lines stay true only while encrypt
// keeps those behaviours. The usage line shows --source-password-file, while the password section
// accepts either of the two options. Its exit paragraph does not list the 128 + N statuses that
// the encrypt help names for other signals.
const char* const DecryptHelp =
    R"(Usage: sealdoc-cli decrypt --source-password-file F [options] PATH...

Writes a copy in clear (without encryption) of each protected PDF file, with the same
naming, places and safety as encrypt: the copy is written complete under a temporary name,
read back and checked before it takes its name, and a source is replaced only with
--in-place. A PATH that is a folder gives its *.pdf files.
Removing a file's protection needs its owner password: a file the password opens only as
its user password is refused ("opens with the password of protected files only for
reading"), and one it does not open is refused with that reason. Files that are not
encrypted are skipped. Creator and Producer are kept as the file has them.

Password of the protected files (one is needed):
  --source-password-file F  the owner password is the first line of file F ("-": standard
                            input); tried as given, then with the spaces at its ends
                            removed
  --source-password TEXT    the owner password itself (visible to other users of this
                            computer while the program starts; prefer a file)

Output (one of -o, --same-folder or --in-place is needed):
  -o, --output-dir DIR   write the copies into folder DIR ("-": standard output), made when
                         missing; with -r, each keeps its folder below the folder it was
                         found in (--flat: all into DIR itself)
  --same-folder          write each copy beside its source; needs --prefix or --suffix
  --prefix P, --suffix S put P before, S after the name of each output file
  --in-place             replace each source with its copy in clear (not through links)
  -f, --force            with --in-place: replace read-only sources too
  -n, --no-clobber       keep every file that exists under an output's name

Run:
  -r, --recursive        also take the PDF files of subfolders
  -j, --jobs N           files worked on in parallel, 1 to 256
  --object-streams preserve|generate|disable   as for encrypt (default preserve)
  --dry-run              list each source with its output name; write nothing
  --report FILE          write a JSON report, as encrypt does ("action": "decrypt")
  -q, --quiet            no progress bar and no closing summary
  -h, --help             show this help

Exit status: 0 every file was decrypted (or skipped as not encrypted), 1 some file was
refused or failed, 2 usage error, 130 stopped by Ctrl-C, 143 stopped by a termination
request.
)" SEALDOC_STOPPED_ON_WINDOWS;

// The info help, the one text with no Windows note after it: its exit paragraph names only 0, 1
// and 2 and no stop status, so the note would have no sentence to follow. Its options are the four
// of KInfoOptions. Its status 1 covers the two ways RunInfo ends with ExitSomeFilesNotDone: a file
// that did not load, or FinishOutput reporting lost output. Its "Opened with:" wording is the text
// AddEncryptionText prints from OpenedByTexts.
const char* const InfoHelp = R"(Usage: sealdoc-cli info [options] FILE...

Shows each PDF file's version, page count, encryption (revision, key length, cipher and the
permission switches) and its Creator and Producer. An encrypted file that needs a password
still shows its encryption and permissions, which it tells without one; one opened with a
password shows which password opened it ("Opened with: the owner password"), the one that
decrypt and encrypt --source-password need.

Options:
  --password TEXT        open encrypted files with this password (user or owner)
  --password-file F      the password is the first line of file F ("-": standard input)
  --json                 print one JSON document with a record per file
  -h, --help             show this help

Exit status: 0 every file was read, 1 some file could not be read or the output was lost
(a full disk), 2 usage error.
)";

// The one help built at run time, since its middle comes from a function call rather than a
// literal. It is therefore a function returning std::string, while the other texts are const char*
// constants. Each call builds a new string, joining the first half, the level list and the second
// half.
std::string EncryptHelp() {
    // The + operators run left to right. The first has a bare const char* on its left, so it
    // compiles only because LevelHelp() gives an object with an operator+ that takes a pointer on
    // its left, not a second pointer. The second then appends the tail. The tail opens with 19
    // spaces and "(PDFDocEncoding)", the description column of the --allow line, so it continues
    // the description of whatever LevelHelp() writes last. Changing that last level text or its
    // line ending changes how the joined line reads.
    return EncryptHelpBeforeLevels + LevelHelp() + EncryptHelpAfterLevels;
}

} // namespace sealdoc::cli
