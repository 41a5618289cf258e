# SPDX-License-Identifier: MIT
# Sourced by the wine test scripts: the Windows user they run as, whose name is not ASCII, as a
# field laptop's user may be. Wine names the profile folder (C:\users\<name>) after the Unix
# USER when it makes a prefix, and says it in USERNAME and USERPROFILE.
wine_user='Jürgen Łódź'
# Wine reads and writes Unix file names in the locale's character set: UTF-8, so that every
# name a Windows program makes is the same name on the Linux side.
export LC_ALL=C.UTF-8

# Makes $WINEPREFIX a started prefix of $wine_user; a prefix made for another user is made
# anew. Uses $wine and $wineserver; wineboot's output goes to the file given. With "persistent"
# the wine server stays up for the caller's many starts (then "wineserver -w" would never end).
wine_user_prefix() { # wineboot log, [persistent]
  export USER=$wine_user LOGNAME=$wine_user USERNAME=$wine_user
  local profile=$WINEPREFIX/drive_c/users/$wine_user
  if [ -d "$WINEPREFIX/drive_c/users" ] && [ ! -d "$profile" ]; then
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  mkdir -p "$WINEPREFIX"
  [ "${2:-}" != persistent ] || "$wineserver" -p >/dev/null 2>&1
  "$wine" wineboot -i >"$1" 2>&1
  # Judged by what Windows programs are told, not by wine's exit status: cmd says it in the
  # ANSI code page (J\xfcrgen), so the name's ASCII start is compared.
  local said start=${wine_user%%[!A-Za-z]*}
  said=$("$wine" cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
  if [ ! -d "$profile" ] || [ "${said#C:\\users\\"$start"}" = "$said" ]; then
    echo "FAIL: the wine prefix has no profile of $wine_user (USERPROFILE: $said)"
    return 1
  fi
}
# The Windows path of the profile folder.
wine_user_profile() { echo "C:\\users\\$wine_user"; }
