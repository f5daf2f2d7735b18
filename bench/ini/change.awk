# The plain one-pass reference: applies "section key value" lines (the first file) to an INI
# file (the second), as the installer does: the first line of a key in the first section of
# its name is replaced by key=value; a new key goes behind the section's last key line, before
# the lines that follow it; sections and keys are compared without regard to case; a section
# that is not in the file is appended behind a blank line. Lines end in CR LF.
# Usage: awk -f change.awk CHANGES INI > NEW_INI
BEGIN { RS = "\r\n"; ORS = "\r\n" }
FNR == NR {
  split($0, f, / +/)
  s = toupper(f[1]); k = toupper(f[2])
  if (!(s in sectionText)) { sectionText[s] = f[1]; sectionOrder[++sectionCount] = s }
  if (!((s, k) in value)) { order[s] = order[s] SUBSEP k; keyText[s, k] = f[2] }
  value[s, k] = f[3]
  next
}
# Prints the new keys of the section ending here, then the lines held behind its last key.
function close_section() {
  if (current != "") {
    n = split(order[current], ks, SUBSEP)
    for (i = 2; i <= n; i++) if (!((current, ks[i]) in done)) print keyText[current, ks[i]] "=" value[current, ks[i]]
    done[current] = 1
  }
  printf "%s", held
  held = ""
}
/^\[/ {
  close_section()
  name = toupper(substr($0, 1, index($0, "]")))
  name = substr(name, 2, length(name) - 2)
  current = (name in sectionText && !(name in done)) ? name : ""
  print
  next
}
current != "" && !/^;/ && index($0, "=") {
  k = toupper(substr($0, 1, index($0, "=") - 1))
  printf "%s", held
  held = ""
  if ((current, k) in value && !((current, k) in done)) {
    print keyText[current, k] "=" value[current, k]
    done[current, k] = 1
  } else print
  next
}
current != "" { held = held $0 ORS; next }
{ print }
END {
  close_section()
  for (j = 1; j <= sectionCount; j++) if (!((s = sectionOrder[j]) in done)) {
    print ""
    print "[" sectionText[s] "]"
    n = split(order[s], ks, SUBSEP)
    for (i = 2; i <= n; i++) print keyText[s, ks[i]] "=" value[s, ks[i]]
  }
}
