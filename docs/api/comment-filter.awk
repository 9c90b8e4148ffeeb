# Doxygen input filter: the headers' "//" comments become documentation, as
# the code reads them.
#   - A comment block of its own documents what follows it. When the
#     declarations that follow without a blank line are one family (a getter
#     and its setter, overloads of one name, == and !=, copy or move
#     constructor and assignment and destructor), it documents each of them
#     (a member group; DISTRIBUTE_GROUP_DOC in the Doxyfile).
#   - A comment behind a declaration that ends in ";" or "," documents it.
#   - Separator lines ("// ---") and comments behind "}" stay plain comments.

function trailing(line,    at) {
  if (line ~ /^[[:space:]]*\/\//) return line
  if (match(line, /[;,][[:space:]]+\/\/ /)) {
    at = RSTART
    line = substr(line, 1, at) " ///< " substr(line, at + RLENGTH)
  }
  return line
}
# A comment line as documentation; a backslash or "@" in it is text, not a command.
function doc(line,    out, c, i) {
  sub(/\/\//, "///", line)
  out = ""
  for (i = 1; i <= length(line); i++) {
    c = substr(line, i, 1)
    if (c == "\\" || c == "@") out = out "\\"
    out = out c
  }
  return out
}
function depth_of(line,    opened, closed) {
  sub(/\/\/.*$/, "", line)
  gsub(/'[^']*'/, "", line)
  gsub(/"([^"\\]|\\.)*"/, "", line)
  opened = gsub(/\{/, "{", line)
  closed = gsub(/\}/, "}", line)
  return opened - closed
}
# The family of the declaration that a line starts ("" for none): its name
# without Get, Set or Is; "==" for == and !=; "special" for the copy and move
# members and the destructor.
function family(line,    name) {
  sub(/\/\/.*$/, "", line)
  if (line ~ /^[[:space:]]*[:,]/) return ""  # a constructor's initialisers
  if (line ~ /operator(==|!=)/) return "=="
  if (line ~ /operator=[[:space:]]*\(/ || line ~ /~[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(/) return "special"
  if (!match(line, /[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\(/)) return ""
  name = substr(line, RSTART, RLENGTH)
  sub(/[[:space:]]*\($/, "", name)
  if (line ~ ("\\([[:space:]]*(const[[:space:]]+)?" name "(<[^>]*>)?[[:space:]]*(&|&&)[[:space:]]*[A-Za-z_]*[[:space:]]*\\)")) return "special"
  sub(/^(Get|Set|Is)/, "", name)
  return name
}
# Prints the held comment and declarations, grouped when they qualify.
function flush(    i, group, key, first, level) {
  group = ncomment > 0 && nrun >= 2 && depth == 0 && !stop
  level = 0
  first = ""
  for (i = 1; group && i <= nrun; i++) {
    key = level == 0 ? family(run[i]) : ""
    level += depth_of(run[i])
    if (key == "") continue
    if (first == "") first = key
    else if (key != first) group = 0
  }
  # The group's markers share lines with the text, so that lines keep their numbers.
  if (group) comment[1] = "/**@{*/" comment[1]
  if (group) run[nrun] = trailing(run[nrun]) " /**@}*/"
  for (i = 1; i <= ncomment; i++) print comment[i]
  for (i = 1; i <= nrun; i++) print (group && i == nrun) ? run[i] : trailing(run[i])
  ncomment = 0; nrun = 0; depth = 0; stop = 0
}
BEGIN { ncomment = 0; nrun = 0; depth = 0; stop = 0 }
{
  line = $0
  is_comment = line ~ /^[[:space:]]*\/\/( |$)/ && line !~ /^[[:space:]]*\/\/[[:space:]]*-+[[:space:]]*$/
  if (is_comment && nrun == 0) {
    comment[++ncomment] = doc(line)
    next
  }
  if (ncomment == 0) { print trailing(line); next }
  # Declarations after a comment: held until the run ends.
  if (line ~ /^[[:space:]]*$/ || line ~ /^[[:space:]]*(public|protected|private):/ || is_comment) {
    flush()
    if (is_comment) {
      comment[++ncomment] = doc(line)
    } else {
      print line
    }
    next
  }
  # The end of the enclosing scope ends the run.
  if (depth == 0 && line ~ /^[[:space:]]*}/) {
    flush()
    print trailing(line)
    next
  }
  if (line ~ /^[[:space:]]*#/) stop = 1
  run[++nrun] = line
  depth += depth_of(line)
  if (depth < 0) stop = 1
}
END { flush() }
