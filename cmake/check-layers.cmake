# Fails when a source file includes a layer above its own:
#   core < storage < components < app < views, automation, cli
# core and storage use no Qt; components never see the application's state.
# Run as: cmake -DSOURCE=<repo>/src -P check-layers.cmake
set(rules
  "core|#include [<\"](Q|app/|storage/|components/|views/|automation/|cli/)"
  "storage|#include [<\"](Q|app/|components/|views/|automation/|cli/)"
  "components|#include \"(app/|views/|automation/|cli/)"
  "app|#include \"(views/|automation/|cli/)"
  "cli|#include \"(views/|automation/)"
  "automation|#include \"(views/|cli/)")
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 layer)
  string(REGEX REPLACE "^[a-z]+\\|" "" pattern "${rule}")
  file(GLOB_RECURSE files "${SOURCE}/${layer}/*.h" "${SOURCE}/${layer}/*.cpp" "${SOURCE}/${layer}/*.in")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^#include")
    foreach(line IN LISTS lines)
      if(line MATCHES "${pattern}")
        string(APPEND failures "\n  ${file}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "These includes reach above their layer:${failures}")
endif()
