# The layering check on small planted trees: a clean tree passes, and each planted include that
# crosses the layering fails the check with its file, line and header.
#   cmake -DCHECKER=<CheckLayers.cmake> -DWORK=<scratch folder> -P LayerCheckTest.cmake
cmake_minimum_required(VERSION 3.25)

# A tree every rule accepts: each library reaches its own and lower layers, a commented-out
# include and a system header are not includes of a layer, main() joins app and wizard, and
# the control library opens the sealed interface-string file.
set(_clean
    "platform/P.h|#pragma once\n#include <string>\n"
    "model/M.h|#pragma once\n#include \"platform/P.h\"\n// #include \"engine/E.h\" stays a comment\n"
    "engine/E.h|#pragma once\n#include \"model/M.h\"\n#include \"E2.h\"\n"
    "engine/E2.h|#pragma once\n"
    "datafiles/DataDocument.h|#pragma once\n#include \"model/M.h\"\n"
    "tasks/T.h|#pragma once\n#include \"engine/E.h\"\n#include \"datafiles/DataDocument.h\"\n"
    "service/S.cpp|#include \"tasks/T.h\"\n"
    "uikit/U.h|#pragma once\n#include <QWidget>\n#include \"model/M.h\"\n"
    "uikit/UiStringFile.cpp|#include \"datafiles/DataDocument.h\"\n"
    "wizard/W.h|#pragma once\n#include \"uikit/U.h\"\n#include \"tasks/T.h\"\n"
    "app/A.h|#pragma once\n#include \"uikit/U.h\"\n#include \"tasks/T.h\"\n"
    "app/main.cpp|#include \"app/A.h\"\n#include \"wizard/W.h\"\n")

# Planted files: "<file>|<text>|<what the report must say>".
set(_planted
    "model/Up.h|#pragma once\n\n  #  include \"engine/E.h\"\n|model/Up.h:3: model may not include \"engine/E.h\""
    "datafiles/Rel.cpp|#include \"../tasks/T.h\"\n|datafiles/Rel.cpp:1: datafiles may not include \"../tasks/T.h\""
    "engine/Side.cpp|#include \"model/M.h\"\n#include \"datafiles/DataDocument.h\"\n|engine/Side.cpp:2: engine may not include \"datafiles/DataDocument.h\""
    "wizard/App.cpp|#include \"app/A.h\"\n|wizard/App.cpp:1: wizard may not include \"app/A.h\""
    "app/frame/F.cpp|#include \"wizard/W.h\"\n|app/frame/F.cpp:1: app may not include \"wizard/W.h\""
    "uikit/Data.cpp|#include \"datafiles/DataDocument.h\"\n|uikit/Data.cpp:1: uikit may not include \"datafiles/DataDocument.h\""
    "tasks/Qt.cpp|#include <vector>\n#include <QString>\n|tasks/Qt.cpp:2: tasks may not include <QString>"
    "service/Ui.cpp|#include \"uikit/U.h\"\n|service/Ui.cpp:1: service may not include \"uikit/U.h\"")

function(write_tree root)
  file(REMOVE_RECURSE "${root}")
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} name)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${entry}" ${from} -1 text)
    string(REPLACE "\\n" "\n" text "${text}")
    string(REPLACE "\\\"" "\"" text "${text}")
    file(WRITE "${root}/${name}" "${text}")
  endforeach()
endfunction()

function(run_check root rc_out text_out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECKER}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${rc_out} "${rc}" PARENT_SCOPE)
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " flat "${out}${err}")  # undo the message wrapping
  set(${text_out} "${flat}" PARENT_SCOPE)
endfunction()

set(_failures "")

write_tree("${WORK}/clean" ${_clean})
run_check("${WORK}/clean" rc text)
if(NOT rc EQUAL 0)
  list(APPEND _failures "the clean tree fails: ${text}")
endif()

foreach(planted IN LISTS _planted)
  string(REPLACE "|" ";" parts "${planted}")
  list(GET parts 0 name)
  list(GET parts 1 body)
  list(GET parts 2 expected)
  set(root "${WORK}/planted")
  write_tree("${root}" ${_clean} "${name}|${body}")
  run_check("${root}" rc text)
  string(FIND "${text}" "${root}/${expected}" at)
  if(rc EQUAL 0)
    list(APPEND _failures "${name} passes the check")
  elseif(at LESS 0)
    list(APPEND _failures "${name}: the report lacks '${expected}': ${text}")
  endif()
endforeach()

# A new library folder without a rule is refused rather than let through.
write_tree("${WORK}/unknown" ${_clean} "extra/X.cpp|#include \"app/A.h\"\n")
run_check("${WORK}/unknown" rc text)
if(rc EQUAL 0 OR NOT text MATCHES "no rule for the library folder \"extra\"")
  list(APPEND _failures "a folder without a rule is not refused: ${text}")
endif()

file(REMOVE_RECURSE "${WORK}")
if(_failures)
  string(REPLACE ";" "\n" report "${_failures}")
  message(FATAL_ERROR "${report}")
endif()
