# bench/process_row.sh, sourced by the benchmark scripts: one process row of
# bench/run's table.
#
#   process_row NAME RUNS 'ENV=V ...' A [ARGS...] -- B [ARGS...]
#
# prints NAME and what bench/exec_time measures of A against B (medians of
# wall time, CPU time and page faults, each with its ratio). $build names
# the build directory.
process_row_format='%-44s %9s %9s %6s %9s %9s %6s %7s %7s %6s\n'
process_row() {
  process_row_name=$1
  shift
  set -- $("$build/bench/exec_time" "$@")
  printf "$process_row_format" "$process_row_name" "$@"
}
