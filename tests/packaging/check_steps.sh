# The steps of the package and release checks (check_packages.sh, check_release.sh in
# tests/packaging/), sourced by each after it sets CHECK_NAME, the name in front of its verdicts.
#
#   step TEXT     says which check comes next
#   fail TEXT     the check failed: ends the run with status 1
#   skip TEXT     a check that cannot be made here: the others go on, and the run ends as skipped
#   finish WHAT   ends the run: status 77 naming every skipped check, else 0, all passed (WHAT)

step() { echo "--- $*"; }
fail() {
  echo "$CHECK_NAME: $*" >&2
  exit 1
}
skipped=()
skip() {
  echo "skipped: $*"
  skipped+=("$*")
}
finish() {
  if ((${#skipped[@]})); then
    echo "$CHECK_NAME: skipped: $(IFS=';'; echo "${skipped[*]}")"
    exit 77
  fi
  echo "$CHECK_NAME: all checks passed ($*)"
  exit 0
}
