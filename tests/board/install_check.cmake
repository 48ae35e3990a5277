# The board's component installs its program, its unit and its manual page,
# as the board's Debian package holds them; a plain install (the game's) has
# none of them.
#   cmake -DBUILD=DIR -DPREFIX=DIR -DMANDIR=share/man -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
foreach(kind board plain)
  set(component)
  if(kind STREQUAL board)
    set(component --component board)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} ${component} --prefix ${PREFIX}/${kind}
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${component} failed")
  endif()
endforeach()
foreach(file bin/zandrel-board lib/systemd/system/zandrel-board.service
             ${MANDIR}/man1/zandrel-board.1)
  if(NOT EXISTS ${PREFIX}/board/${file})
    message(FATAL_ERROR "cmake --install --component board does not install ${file}")
  endif()
  if(EXISTS ${PREFIX}/plain/${file})
    message(FATAL_ERROR "a plain install installs the board's ${file}")
  endif()
endforeach()
file(STRINGS ${PREFIX}/board/${MANDIR}/man1/zandrel-board.1 title LIMIT_COUNT 1)
if(NOT title MATCHES "^\\.TH ZANDREL-BOARD 1 ")
  message(FATAL_ERROR "the installed manual page is not zandrel-board(1): ${title}")
endif()
