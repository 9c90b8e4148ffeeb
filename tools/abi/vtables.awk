# Reads an abidw description (one element a line) and prints one line per
# virtual function that has a slot of its own in its class's virtual table:
#   class <TAB> slot <TAB> mangled name
# Left out: destructors (abidw gives them no slot), the standard library's
# classes (their layout is the compiler's), and declarations, which is what
# --drop-private-types makes of a class that no installed header defines (it
# may still list the class's functions). A class that several translation
# units describe is printed once per unit; sort -u merges them.

function attr(line, key,   text) {
  if (!match(line, " " key "='[^']*'")) return ""
  text = substr(line, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
  gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&apos;/, "'", text)
  gsub(/&quot;/, "\"", text); gsub(/&amp;/, "\\&", text)
  return text
}

function scope(   text, i) {
  text = stack[1]
  for (i = 2; i <= depth; i++) text = text "::" stack[i]
  return text
}

function declared(   i) {
  for (i = 1; i <= depth; i++) if (declaration[i]) return 1
  return 0
}

/<(namespace-decl|class-decl|union-decl) / && !/\/>[[:space:]]*$/ {
  stack[++depth] = attr($0, "name")
  declaration[depth] = attr($0, "is-declaration-only") == "yes"
  next
}
/<\/(namespace-decl|class-decl|union-decl)>/ { depth--; next }
/<member-function / { slot = attr($0, "vtable-offset"); next }
/<function-decl / && slot != "" {
  if (slot >= 0 && !declared() && scope() !~ /^(std|__gnu_cxx|__cxxabiv1)::/)
    printf "%s\t%d\t%s\n", scope(), slot, attr($0, "mangled-name")
  slot = ""
}
