# A file of observed levels of a polyad made from its calculated levels
# (*.elv) as a user makes one: each level that observed lines reach (a count
# in the O-C columns), up to J 10, with its observed energy (the calculated
# energy plus O-C, which the listing gives in 10^-3 cm-1) and the weight
# 0.001, in the layout of the levels files.
#   awk -f observed_levels.awk Dyad.elv > Dyad.obs.elv
substr($0, 1, 1) == "#" { next }
{
  J = substr($0, 10, 2) + 0
  count = substr($0, 41, 2)
  if (J > 10 || count ~ /\*/ || count + 0 < 1) next
  energy = substr($0, 22, 11) + substr($0, 34, 6) / 1000
  printf "%s%11.5f %6.2f %2d %6.3f %s\n", substr($0, 1, 21), energy, 0, count + 0, 0.001, substr($0, 51)
}
