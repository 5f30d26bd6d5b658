# shellcheck shell=bash
# Sourced by the end-to-end tests: the hand-off's standard output lines as the tests
# expect them, byte for byte, the same lines as tests/support/handoff_lines.hpp. Each
# function prints one line without its newline, for "$(...)" in a list of lines.

# quoted <path or text>: between double quotes, backslash and double quote escaped.
# The updater also escapes control characters (and other invisible ones), which no
# path of these tests holds; one that does is refused here rather than expected
# wrongly.
quoted() {
  local text=$1
  if [[ $text == *[[:cntrl:]]* ]]; then
    echo "quoted: a control character in \"$text\" would be escaped by the updater too" >&2
    return 1
  fi
  text=${text//\\/\\\\}
  text=${text//\"/\\\"}
  printf '"%s"' "$text"
}

handoff_error_mark='❌ ERROR: '

# The numbered lines of the hand-off, in their order.
handoff_archive_found() { printf '%s' "1. ZIP file download ho gayi: $(quoted "$1")"; }  # <archive>
handoff_archive_opened() { printf '%s' "2. ZIP open ho gayi. Extract kar rahe hain..."; }
handoff_extracted() { printf '%s' "3. ZIP successfully extract ho gayi yahan: $(quoted "$1")"; }  # <folder>
# <setup program>: its whole path, joined to the folder by the separator of the
# system the updater runs on.
handoff_checking_setup_program() { printf '%s' "4. Checking EXE at: $(quoted "$1")"; }
handoff_setup_program_found() { printf '%s' "5. EXE mil gayi! Installer start kar rahe hain..."; }

# The error lines, each given the reason the updater reports.
handoff_archive_unreadable() { printf '%s' "${handoff_error_mark}ZIP format read nahi ho raha: $1"; }
handoff_archive_signature_failed() { printf '%s' "${handoff_error_mark}ZIP ka signature verify nahi hua: $1"; }
handoff_setup_program_signature_failed() { printf '%s' "${handoff_error_mark}Installer ka signature verify nahi hua: $1"; }
# An archive extracted without the setup program: the error, then the hint below it.
handoff_setup_program_missing() { printf '%s' "${handoff_error_mark}ZIP extract ho gayi, par 'Quorvane_Setup.exe' nahi mili."; }
handoff_setup_program_missing_hint() { printf '%s' "Kripya check karein ki ZIP banane se pehle file ka EXACT naam kya tha."; }
# The archive is not the one the version record names: <how it differs>.
handoff_archive_not_announced() {
  printf '%s' "${handoff_error_mark}ZIP version record se match nahi karti: the archive is not the one the version record names: $1"
}
