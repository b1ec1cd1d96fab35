#!/usr/bin/env bash
# debian-changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER
# Writes the Debian changelog of the package, made from the project's CHANGELOG.md, to
# standard output: one entry per "## VERSION (YYYY-MM-DD)" heading, one "  * " item per
# "- " list item, wrapped to 78 columns, signed by MAINTAINER on that date. Fails when
# the newest version is not VERSION, so the package never ships another version's notes.
set -euo pipefail
(($# == 4)) || { echo "usage: debian-changelog.sh CHANGELOG.md PACKAGE VERSION MAINTAINER" >&2; exit 2; }
changelog=$1 package=$2 version=$3 maintainer=$4

newest=$(sed -n 's/^## \([^ ]*\) ([0-9-]*)$/\1/p' "$changelog" | head -n 1)
if [[ "$newest" != "$version" ]]; then
  echo "debian-changelog: the newest version of $changelog is '$newest', the build's is $version" >&2
  exit 1
fi

# Items as one line each, under "@ VERSION DATE" lines.
items=$(awk '
  /^## / { if (item != "") print item; item = ""
           if (match($0, /^## [^ ]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)) {
             split($0, f, /[ ()]+/); print "@ " f[2] " " f[3]; inside = 1
           } else inside = 0
           next }
  !inside { next }
  /^- / { if (item != "") print item; item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  { if (item != "") print item; item = "" }
  END { if (item != "") print item }
' "$changelog")

first=1
while IFS= read -r line; do
  if [[ "$line" == "@ "* ]]; then
    read -r _ entry_version date <<<"$line"
    ((first)) || printf '\n -- %s  %s\n\n' "$maintainer" "$signed"
    first=0
    signed=$(LC_ALL=C date -u -R -d "$date")
    printf '%s (%s) unstable; urgency=medium\n\n' "$package" "$entry_version"
  else
    printf '%s\n' "$line" | fold -s -w 74 | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
  fi
done <<<"$items"
printf '\n -- %s  %s\n' "$maintainer" "$signed"
