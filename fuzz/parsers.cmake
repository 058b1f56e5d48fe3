# The fuzz targets of the parsers of outside input, one row each: the kind
# (fuzz/<kind>_fuzz.cc, its seeds in fuzz/corpus/<kind>_fuzz) and the
# library it fuzzes. fuzz/CMakeLists.txt builds them for libFuzzer and
# tests/CMakeLists.txt replays their seeds and regressions.
set(KELPIE_FUZZ_PARSERS
  "nodediff_apply kelpie_nodediff"
  "node_line kelpie_reader_${KELPIE_BUILD_WITH_long_NAMES}"
  "address_query kelpie_view"
  "list_file kelpie_history"
  "web_query kelpie_web"
  "member_name kelpie_nodediff")
