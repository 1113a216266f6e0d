# Warnings for our own targets (third-party sources are built with -w).
function(olm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
