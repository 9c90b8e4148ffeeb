# Compares two tables of virtual functions (rows: class, slot, function,
# mangled name; see tools/check-abi.sh) and prints one line per difference:
#   awk -f compare-vtables.awk -v version=1.0.0 APPENDABLE BASELINE CURRENT
# Every function of a baseline class must keep its slot, and the class must
# still be described. A class named in APPENDABLE (one per line, # comments)
# may gain functions after its last baseline slot; any other baseline class
# may not, since a host's implementation of it would lack them. Classes that
# the baseline does not hold are not compared. Exits 1 when it printed a line.
BEGIN { FS = "\t" }
FILENAME == ARGV[1] {
  sub(/#.*/, ""); gsub(/[[:space:]]/, "")
  if ($0 != "") appendable[$0] = 1
  next
}
/^#/ || NF < 4 { next }
FILENAME == ARGV[2] {
  key = $1 SUBSEP $2
  base[key] = $4; baseName[key] = $3; known[$1] = 1; had[$1 SUBSEP $4] = 1
  if (!($1 in last) || $2 + 0 > last[$1]) last[$1] = $2 + 0
  next
}
{
  key = $1 SUBSEP $2
  cur[key] = $4; curName[key] = $3; seen[$1] = 1
  where[$1 SUBSEP $4] = $2
}
function report(text) { print text; failed = 1 }
END {
  for (class in known)
    if (!(class in seen)) report(class ": no longer described (its " version " virtual table cannot be compared)")
  for (key in base) {
    split(key, part, SUBSEP)
    class = part[1]; slot = part[2]
    if (!(class in seen) || ((key in cur) && cur[key] == base[key])) continue
    now = (key in cur) ? curName[key] : "none of its own functions"
    moved = ((class SUBSEP base[key]) in where) ? "is at slot " where[class SUBSEP base[key]] : "is gone"
    report(class ": slot " slot " held " baseName[key] " in " version ", now " now "; " baseName[key] " " moved)
  }
  for (key in cur) {
    split(key, part, SUBSEP)
    class = part[1]; slot = part[2]
    if (!(class in known) || (key in base) || slot + 0 <= last[class] || (class in appendable)) continue
    if ((class SUBSEP cur[key]) in had) continue  # moved, reported above
    report(class ": slot " slot " added (" curName[key] "), but hosts may implement the class (not listed as appendable)")
  }
  exit failed
}
