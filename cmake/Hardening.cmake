# What Debian's hardened builds add, for the Linux programs: checked copies of the string and
# memory functions where the compiler knows the sizes (_FORTIFY_SOURCE, which needs optimisation,
# so only in the optimised builds), and the relocations bound at start and then made read-only
# (RELRO with BIND_NOW), so that no table of function addresses stays writable. The sanitizers
# and the fuzzers check more than fortify does and intercept the same functions: left out there.
if(NOT ORVI_SANITIZE AND NOT ORVI_FUZZ)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro,-z,now)
