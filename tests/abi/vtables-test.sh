#!/usr/bin/env bash
# The ABI check's tables of virtual functions (tools/abi/*.awk): what the
# extractor reads from an abidw description, and which differences from a
# baseline the comparison refuses.
set -euo pipefail
tools=$(cd "$(dirname "$0")/../../tools/abi" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The extractor: namespaces and nested classes make the class name, entities
# are decoded; destructors, non-virtual members, declarations (with or without
# the functions of a class that no installed header defines) and the standard
# library's classes are left out.
cat >"$work/lib.abi" <<'XML'
<abi-corpus version='2.1' soname='libx.so.1'>
  <abi-instr address-size='64' path='x.cpp' language='LANG_C_plus_plus_14'>
    <namespace-decl name='std'>
      <class-decl name='facet' size-in-bits='128' visibility='default' id='1'>
        <member-function access='public' vtable-offset='2'>
          <function-decl name='f' mangled-name='_ZNSt5facet1fEv' visibility='default' binding='global' size-in-bits='64'/>
        </member-function>
      </class-decl>
    </namespace-decl>
    <namespace-decl name='Ns'>
      <class-decl name='IForward' visibility='default' is-declaration-only='yes' id='2'/>
      <class-decl name='CPrivate' visibility='default' is-declaration-only='yes' id='7'>
        <member-function access='public' vtable-offset='0'>
          <function-decl name='Hidden' mangled-name='_ZN2Ns8CPrivate6HiddenEv' visibility='default' binding='global' size-in-bits='64'/>
        </member-function>
      </class-decl>
      <class-decl name='CBox&lt;int&gt;' size-in-bits='64' visibility='default' id='3'>
        <member-type access='public'>
          <class-decl name='IInner' size-in-bits='64' visibility='default' id='4'>
            <member-function access='public' vtable-offset='0'>
              <function-decl name='Run' mangled-name='_ZN2Ns4CBoxIiE6IInner3RunEv' visibility='default' binding='global' size-in-bits='64'>
                <parameter type-id='5' is-artificial='yes'/>
                <return type-id='6'/>
              </function-decl>
            </member-function>
          </class-decl>
        </member-type>
        <member-function access='public' destructor='yes' vtable-offset='-1'>
          <function-decl name='~CBox' mangled-name='_ZN2Ns4CBoxIiED0Ev' visibility='default' binding='global' size-in-bits='64'/>
        </member-function>
        <member-function access='public'>
          <function-decl name='Plain' mangled-name='_ZN2Ns4CBoxIiE5PlainEv' visibility='default' binding='global' size-in-bits='64'/>
        </member-function>
        <member-function access='protected' vtable-offset='2'>
          <function-decl name='Get' mangled-name='_ZN2Ns4CBoxIiE3GetEv' visibility='default' binding='global' size-in-bits='64'/>
        </member-function>
      </class-decl>
    </namespace-decl>
    <function-decl name='Free' mangled-name='_Z4Freev' visibility='default' binding='global' size-in-bits='64'/>
  </abi-instr>
</abi-corpus>
XML
expected=$'Ns::CBox<int>::IInner\t0\t_ZN2Ns4CBoxIiE6IInner3RunEv\nNs::CBox<int>\t2\t_ZN2Ns4CBoxIiE3GetEv'
actual=$(awk -f "$tools/vtables.awk" "$work/lib.abi")
[[ $actual == "$expected" ]] || fail "extractor printed:"$'\n'"$actual"

# The comparison. A row is "class slot function mangled"; the baseline has a
# reader (appendable) and a serializable class (hosts implement it).
row() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$1::$3" "_Z$1$3"; }
baseline() {
  echo "# class, slot, function, mangled name"
  row IReader 0 Field; row IReader 1 Begins; row IReader 2 Read
  row ISerializable 2 Name; row ISerializable 3 Write
}
printf '# hosts never implement these\nIReader\n' >"$work/appendable"
baseline >"$work/baseline"

# case | rows of the current table | expected exit | a text the report must hold |
# a text it must not hold
cases=(
  "unchanged|$(baseline)|0|"
  "a class that is not in the baseline|$(baseline; row INew 0 Go)|0|"
  "appended to an appendable class|$(baseline; row IReader 3 Bind; row IReader 4 Bind2)|0|"
  "inserted in the middle|$(row IReader 0 Field; row IReader 1 Bind; row IReader 2 Begins; row IReader 3 Read; row ISerializable 2 Name; row ISerializable 3 Write)|1|IReader: slot 1 held IReader::Begins in 1.0.0, now IReader::Bind; IReader::Begins is at slot 2"
  "removed|$(row IReader 0 Field; row IReader 1 Begins; row ISerializable 2 Name; row ISerializable 3 Write)|1|IReader: slot 2 held IReader::Read in 1.0.0, now none of its own functions; IReader::Read is gone"
  "appended to a class hosts implement|$(baseline; row ISerializable 4 Extra)|1|ISerializable: slot 4 added (ISerializable::Extra)"
  "moved past the last slot, reported as moved only|$(row IReader 0 Field; row IReader 1 Begins; row IReader 2 Read; row ISerializable 3 Name; row ISerializable 4 Write)|1|ISerializable: slot 2 held ISerializable::Name in 1.0.0, now none of its own functions; ISerializable::Name is at slot 3|added"
  "a class no longer described|$(row IReader 0 Field; row IReader 1 Begins; row IReader 2 Read)|1|ISerializable: no longer described"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name rows code text absent <<<"${entry//$'\n'/$'\r'}"
  printf '%s\n' "${rows//$'\r'/$'\n'}" >"$work/current"
  status=0
  report=$(awk -f "$tools/compare-vtables.awk" -v version=1.0.0 "$work/appendable" "$work/baseline" "$work/current") || status=$?
  [[ $status -eq $code ]] || fail "$name: exit $status, expected $code; report: $report"
  [[ -z $text || $report == *"$text"* ]] || fail "$name: the report lacks '$text': $report"
  [[ -z $absent || $report != *"$absent"* ]] || fail "$name: the report holds '$absent': $report"
  [[ $code -ne 0 || -z $report ]] || fail "$name: passed with a report: $report"
done

[[ $failures -eq 0 ]] || exit 1
echo "vtables: extractor and ${#cases[@]} comparisons as expected"
