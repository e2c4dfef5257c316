# The compile definition that tells test declarations which root to show their
# source paths from (runtime/source_roots.h): the consuming target's
# ORRIN_SOURCE_ROOT property when it has one, else `default_root`.
function(orrin_source_root_definition out default_root)
  # The root is text inside a generator expression.
  string(REPLACE ">" "$<ANGLE-R>" default_root "${default_root}")
  string(REPLACE "," "$<COMMA>" default_root "${default_root}")
  string(REPLACE ";" "$<SEMICOLON>" default_root "${default_root}")
  set(chosen "$<TARGET_PROPERTY:ORRIN_SOURCE_ROOT>")
  set(${out} "ORRIN_SOURCE_ROOT=\"$<IF:$<BOOL:${chosen}>,${chosen},${default_root}>\"" PARENT_SCOPE)
endfunction()
