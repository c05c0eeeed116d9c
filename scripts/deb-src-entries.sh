#!/usr/bin/env bash
# Prints the machine's apt "deb" entries again as "deb-src" ones, in the deb822 format of a
# sources.list.d/*.sources file: the same URIs, suites, components and key. Both layouts are
# read, the one-line sources.list and sources.list.d/*.list ("deb [options] URI suite
# components") and the deb822 sources.list.d/*.sources stanzas; the files are where apt-config
# says apt reads them (so APT_CONFIG can point at another tree). Disabled stanzas, commented
# lines and existing deb-src entries are passed over. Prints nothing when there is no deb entry.
#   deb-src-entries.sh [--main-only]    --main-only: the security archive's entries left out
set -euo pipefail
main_only=
[ "${1:-}" = --main-only ] && main_only=1

eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
shopt -s nullglob
one_line=()
[ -f "${list:-}" ] && one_line+=("$list")
one_line+=("${parts:-/nonexistent/}"*.list)
deb822=("${parts:-/nonexistent/}"*.sources)

# One-line entries: "deb", the options in brackets (which may hold spaces), the URI, the suite and
# the components. Of the options only the key (signed-by) and trusted matter for fetching sources.
one_line_stanzas() {
  awk -v main_only="$main_only" '
    { sub(/#.*/, ""); n = split($0, word, /[ \t]+/); i = 1 }
    word[i] == "" { i++ }
    word[i] != "deb" { next }
    { i++; options = "" }
    word[i] ~ /^\[/ {
      while (i <= n) { options = options " " word[i]; if (word[i++] ~ /\]$/) break }
    }
    {
      uri = word[i++]; suite = word[i++]; components = ""
      for (; i <= n; i++) if (word[i] != "") components = components " " word[i]
      if (uri == "" || suite == "" || (main_only && uri ~ /security/)) next
      gsub(/[][]/, " ", options)
      print "Types: deb-src\nURIs: " uri "\nSuites: " suite
      if (components != "") print "Components:" components
      split(options, option, /[ \t]+/)
      for (k in option) {
        if (option[k] ~ /^signed-by=/) print "Signed-By: " substr(option[k], 11)
        if (option[k] ~ /^trusted=/) print "Trusted: " substr(option[k], 9)
      }
      print ""
    }' "$@"
}

# deb822 stanzas whose Types include deb. A field may go on over lines that begin with a space
# (an inline key): those go with their field.
deb822_stanzas() {
  awk -v main_only="$main_only" '
    function flush() {
      if (deb && enabled && stanza != "") print "Types: deb-src\n" stanza
      deb = 0; enabled = 1; stanza = ""
    }
    BEGIN { enabled = 1 }
    FNR == 1 { flush() }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[^ \t]/ {
      keep = tolower($1) ~ /^(uris|suites|components|signed-by|trusted):$/
      if (tolower($1) == "types:") deb = $0 ~ /[ \t]deb([ \t]|$)/
      if (tolower($1) == "enabled:") enabled = tolower($2) != "no"
      if (tolower($1) == "uris:" && main_only && /security/) deb = 0
    }
    keep { stanza = stanza $0 "\n" }
    END { flush() }' "$@"
}

[ ${#one_line[@]} -eq 0 ] || one_line_stanzas "${one_line[@]}"
[ ${#deb822[@]} -eq 0 ] || deb822_stanzas "${deb822[@]}"
