# Checks what a command said of the data lines of an observed file:
#   awk -v file=PATH -v fragment=TEXT -v expected=yes|no|any \
#       -f check_census.awk OBSERVED_FILE OUTPUT
# OUTPUT holds the command's messages or summary (or its report), PATH is
# the observed file as the command names it. Each summary of it there
# ("Observed lines of 'PATH' (transition T): 650 of its 664 data lines
# used; left out: ...", and for Build "; of these 650, 2 ... are not in the
# observed energy levels", what its levels step left out of the lines its
# predictions used) must give the file's data lines (neither comments nor
# blank) as the lines used plus each count it gives, and count no more
# lines left out of the observed energy levels than were used. expected:
# yes when a summary must be there with a reason (or lines not in the
# observed energy levels) that begins with `fragment` (with its count or
# after it), no when none may be, any when either will do. Prints what is
# wrong and exits with 1.
BEGIN { RS = "\r\n|\r|\n" }
FNR == NR {
  if (FNR == 1) sub(/^\357\273\277/, "")
  if ($0 !~ /^[*#]/ && $0 ~ /[^ \t\f\v]/) data++
  next
}
{
  if (index($0, "' (") == 0 || substr($0, 1, 9) != "Observed ") next
  start = index($0, " of '" file "' (")
  if (start == 0 || $0 !~ /: [0-9]+ of its [0-9]+ data lines? used(; left out: |; of these )/) next
  summaries++
  text = $0
  sub(/^.*\): /, "", text)
  used = text + 0
  sub(/^[0-9]+ of its /, "", text)
  total = text + 0
  sub(/^[0-9]+ data lines? used/, "", text)
  # What Build's levels step left out of the lines used: "; of these N, K
  # <reason> are not in the observed energy levels."
  notInLevels = ""
  at = index(text, "; of these ")
  if (at > 0) {
    notInLevels = substr(text, at + 11)
    text = substr(text, 1, at - 1)
    these = notInLevels + 0
    sub(/^[0-9]+, /, "", notInLevels)
    if (these != used) problem($0 ": of these " these ", where " used " were used")
    if (notInLevels + 0 > used) problem($0 ": more lines not in the observed energy levels than were used")
  }
  sub(/^; left out: /, "", text)
  left = 0
  found = 0
  n = text == "" ? 0 : split(text, parts, ", ")
  if (notInLevels != "") parts[++n] = notInLevels
  for (i = 1; i <= n; i++) {
    if (parts[i] ~ /^[0-9]+ / && !(notInLevels != "" && i == n)) left += parts[i] + 0
    # The fragment begins a reason, with its count or after it.
    uncounted = parts[i]
    sub(/^[0-9]+ /, "", uncounted)
    if (index(parts[i], fragment) == 1 || index(uncounted, fragment) == 1) found = 1
  }
  if (total != data) problem($0 ": " total " data lines, the file has " data)
  if (used + left != total) problem($0 ": " used " used and " left " left out are not the " total " data lines")
  if (expected == "yes" && fragment != "" && !found) problem($0 ": lacks '" fragment "'")
}
function problem(text) { print FILENAME ": " text; failed = 1 }
END {
  if (expected == "no" && summaries > 0) problem("a summary of the lines left out, where the command used every line")
  if (expected == "yes" && summaries == 0) problem("no summary of the lines left out of " file)
  exit failed
}
