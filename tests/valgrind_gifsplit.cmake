# valgrind_gifsplit.cmake: runs gifsplit on one fixture under valgrind's
# memcheck, headless, and checks both the command's own result (exit status
# and console output) and valgrind's: no memory error and no definite or
# indirect leak. Run as a CTest test:
#
#   cmake -DCASE=<case> -DGIFSPLIT=<path> -DMAKE_TEST_GIFS=<path>
#         -DWORK_DIR=<fresh folder> [-DVALGRIND=<path> -DSUPPRESSIONS=<file>]
#         -P valgrind_gifsplit.cmake
#
# Without VALGRIND the command runs on its own (the same checks of its
# result). The fixtures come from the tests' own generator, make_test_gifs.
#
# Cases:
#   split      counter.gif: three frame files and the INFO file, exit 0
#   split_large  large_frames.gif: two frames of 2.2 MB each, exit 0
#   single     still.gif: one image, which the command does not split, exit 1
#   truncated  truncated.gif: data cut off in the third image, exit 0
#   not_gif    a text file: "Could not load gif: NAME", exit 1
#   huge       a 65535 x 65535 screen: the same message at once, exit 1
cmake_minimum_required(VERSION 3.16)

foreach(var CASE GIFSPLIT MAKE_TEST_GIFS WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(no_line_end_single "Gif contains no frames (??) or there was some error in loading.")
if(CASE STREQUAL "split")
  set(fixture counter.gif)
  set(status 0)
  set(output "loading gif\nGif contains 3 frames.\nLength of frame 0: 10\nLength of frame 1: 25\n"
             "Length of frame 2: 50\nWriting frames as seperate images\nSaving counter.gif0.bmp\n"
             "Saving counter.gif1.bmp\nSaving counter.gif2.bmp\n")
  set(files counter.gif0.bmp counter.gif1.bmp counter.gif2.bmp counter.gifINFO.txt)
elseif(CASE STREQUAL "split_large")
  set(fixture large_frames.gif)
  set(status 0)
  set(output "loading gif\nGif contains 2 frames.\nLength of frame 0: 5\nLength of frame 1: 6\n"
             "Writing frames as seperate images\nSaving large_frames.gif0.bmp\nSaving large_frames.gif1.bmp\n")
  set(files large_frames.gif0.bmp large_frames.gif1.bmp large_frames.gifINFO.txt)
elseif(CASE STREQUAL "single")
  set(fixture still.gif)
  set(status 1)
  set(output "loading gif\n${no_line_end_single}")
elseif(CASE STREQUAL "truncated")
  set(fixture truncated.gif)
  set(status 0)
  set(output "loading gif\nGif contains 3 frames.\nLength of frame 0: 10\nLength of frame 1: 25\nLength of frame 2: 50\n"
             "Writing frames as seperate images\nSaving truncated.gif0.bmp\nSaving truncated.gif1.bmp\n"
             "Saving truncated.gif2.bmp\n")
  set(files truncated.gif0.bmp truncated.gif1.bmp truncated.gif2.bmp truncated.gifINFO.txt)
elseif(CASE STREQUAL "not_gif")
  set(fixture "")
  set(status 1)
  set(output "loading gif\nCould not load gif: not_gif.gif")
elseif(CASE STREQUAL "huge")
  set(fixture huge_screen.gif)
  set(status 1)
  set(output "loading gif\nCould not load gif: huge_screen.gif")
else()
  message(FATAL_ERROR "unknown CASE ${CASE}")
endif()
string(REPLACE ";" "" output "${output}")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
if(fixture)
  set(gif "${fixture}")
  set(fixtures "${WORK_DIR}/fixtures")
  file(MAKE_DIRECTORY "${fixtures}")
  execute_process(COMMAND "${MAKE_TEST_GIFS}" "${fixtures}" RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make_test_gifs could not write its files")
  endif()
  file(RENAME "${fixtures}/${fixture}" "${WORK_DIR}/${fixture}")
  file(REMOVE_RECURSE "${fixtures}")
else()
  set(gif not_gif.gif)
  file(WRITE "${WORK_DIR}/${gif}" "This is a text file, not a picture.\n")
endif()

# Headless, as on a server: Allegro falls back to its "none" system driver.
unset(ENV{DISPLAY})

set(command "${GIFSPLIT}" "${gif}" bmp)
if(VALGRIND)
  set(log "${WORK_DIR}/valgrind.log")
  set(options --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
              --num-callers=30 "--log-file=${log}")
  if(SUPPRESSIONS)
    list(APPEND options "--suppressions=${SUPPRESSIONS}")
  endif()
  set(command "${VALGRIND}" ${options} ${command})
endif()

execute_process(COMMAND ${command} WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)

set(failures "")
if(VALGRIND)
  # The command's own exit status 1 and valgrind's error status are the
  # same number: the report decides.
  file(READ "${log}" report)
  if(NOT report MATCHES "ERROR SUMMARY: 0 errors from 0 contexts")
    string(APPEND failures "valgrind found errors:\n${report}\n")
  endif()
endif()
if(NOT result STREQUAL "${status}")
  string(APPEND failures "exit status ${result}, expected ${status}\n")
endif()
if(NOT out STREQUAL output)
  string(APPEND failures "standard output:\n[${out}]\nexpected:\n[${output}]\n")
endif()
if(NOT err STREQUAL "")
  string(APPEND failures "standard error is not empty:\n${err}\n")
endif()
foreach(f IN LISTS files)
  if(NOT EXISTS "${WORK_DIR}/${f}")
    string(APPEND failures "missing output file ${f}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "gifsplit ${CASE}:\n${failures}")
endif()
message(STATUS "gifsplit ${CASE}: exit ${result}, output as expected")
