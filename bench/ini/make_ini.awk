# Makes a SYSTEM.INI of LINES lines and the changes of the benchmark from a stream of real
# words (one a line, from the build's programs, the system's libraries and its text).
# Each section: a header, a comment, seven key lines and a blank line, every line ended by
# CR LF. CHANGES changes are spread over the sections, one a section: four in five replace
# a key, one in five adds one. They go to PROFILE (":WININI" lines of a display profile),
# MERGE (an INI file for `crudini --merge`) and LIST (section, key and value, CR LF, for
# change.awk).
# Usage: awk -v LINES=N -v CHANGES=1000 -v INI=F -v PROFILE=F -v MERGE=F -v LIST=F -f make_ini.awk WORDS
function word() {
  if (w >= nwords) w = 0
  return words[w++]
}
{ words[nwords++] = $0 }
END {
  sections = int(LINES / 10)
  for (s = 0; s < sections; s++) {
    name[s] = word() "." s
    printf "[%s]\r\n; %s %s %s %s %s\r\n", name[s], word(), word(), word(), word(), word() > INI
    for (k = 0; k < 7; k++) {
      key[s, k] = word() "." k
      printf "%s=%s %s\r\n", key[s, k], word(), word() > INI
    }
    printf "\r\n" > INI
  }
  printf ":KEY\r\nBENCHKEY1\r\n:TITLE\r\nINI benchmark\r\n:WININI\r\nSYSTEM.INI\r\n" > PROFILE
  for (c = 0; c < CHANGES; c++) {
    s = (c * 7919) % sections
    k = (c % 5 == 0) ? "added." c : key[s, c % 7]
    v = word()
    printf "%s %s %s\r\n", name[s], k, v > PROFILE
    printf "[%s]\n%s=%s\n", name[s], k, v > MERGE
    printf "%s %s %s\r\n", name[s], k, v > LIST
  }
}
