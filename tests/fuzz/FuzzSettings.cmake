# What every fuzz folder shares: how long a run under CTest lasts, the flags of a fuzzer and of
# the sources it instruments, and the bounded run of a fuzzer from its seeds. Included by each
# folder once it knows the fuzzers are wanted.
if(NOT DEFINED ZYL_FUZZ_SECONDS)
  set(ZYL_FUZZ_SECONDS 30 CACHE STRING "How long each fuzz target runs under CTest")
endif()
set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# For the sources under test, compiled once more with coverage and the sanitizers.
set(FUZZ_INSTRUMENT_FLAGS
  -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# Builds `target` as a fuzzer and runs it for a bounded time from the seeds in `seeds`; new
# inputs go to a scratch copy in the build tree.
function(zyl_fuzz_target target seeds)
  target_compile_options(${target} PRIVATE ${FUZZ_FLAGS})
  target_link_options(${target} PRIVATE ${FUZZ_FLAGS})
  add_test(NAME ${target}
    COMMAND ${target} -max_total_time=${ZYL_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 ${seeds})
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# The platform's flattening and framing sources, compiled once more with coverage and the
# sanitizers, so that an over-read inside the readers is caught (zyl_messaging itself stays as
# the rest of the tree builds it). Made by the first folder that includes this file; the others
# take its objects.
get_filename_component(PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR}/../../platform ABSOLUTE)
if(NOT TARGET zyl_fuzz_messaging)
  add_library(zyl_fuzz_messaging OBJECT
    ${PLATFORM_DIR}/messaging/Codes.cpp
    ${PLATFORM_DIR}/messaging/Frame.cpp
    ${PLATFORM_DIR}/messaging/Message.cpp
    ${PLATFORM_DIR}/messaging/MessengerFlatten.cpp
    ${PLATFORM_DIR}/messaging/PropertyInfo.cpp
  )
  target_include_directories(zyl_fuzz_messaging PUBLIC ${PLATFORM_DIR})
  target_compile_options(zyl_fuzz_messaging PRIVATE ${FUZZ_INSTRUMENT_FLAGS})
endif()
