# Gives chosen operators of a parameter file a value and a freedom flag:
# -v values="n=v,n=v" [-v freedom=f] (1, fixed, unless given; 2 fits it).
BEGIN { if (freedom == "") freedom = 1; n = split(values, pairs, ","); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); want[kv[1]] = kv[2] } }
/^ *[0-9]+ / && ($1 in want) && !done[$1]++ {
  sub(/[0-9] +[-+0-9.E]+[[:space:]]*$/, sprintf("%d %18.10E", freedom, want[$1]))
}
{ print }
