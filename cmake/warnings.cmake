# Warnings for our own targets (third-party sources are built with -w).
# A switch over a closed list of kinds (node_kind, camera_type) that misses
# a case is an error: a new kind cannot build until every dispatcher decides it.
function(olm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Werror=switch)
endfunction()
