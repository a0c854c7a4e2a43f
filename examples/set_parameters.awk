# Gives chosen operators of a parameter file a value, with freedom flag 1
# (fixed): -v values="n=v,n=v".
BEGIN { n = split(values, pairs, ","); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); want[kv[1]] = kv[2] } }
/^ *[0-9]+ / && ($1 in want) && !done[$1]++ {
  sub(/[0-9] +[-+0-9.E]+[[:space:]]*$/, sprintf("1 %18.10E", want[$1]))
}
{ print }
