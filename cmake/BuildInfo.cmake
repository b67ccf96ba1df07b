# The build's identity. The revision and its time come from the last commit, so configuring an
# unchanged tree again writes the same header and rebuilds nothing, and every clone of a commit
# stamps it alike. Outside a checkout the revision is zeros and the time is that of the first
# configure, kept by later ones.
set(TOLVAN_VERSION_TEXT "${PROJECT_VERSION}")
set(_tolvan_build_info ${CMAKE_BINARY_DIR}/generated/client_base/BuildInfo.h)
# The source revision the client is built from (40 hexadecimal digits) and its commit time in UTC.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC git log -1 --format=%H%n%cd "--date=format-local:%Y-%m-%d %H:%M"
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE _tolvan_git_output OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _tolvan_git_result)
if(_tolvan_git_result EQUAL 0 AND _tolvan_git_output MATCHES "^([0-9a-f]+)\n([0-9]+-[0-9]+-[0-9]+ [0-9]+:[0-9]+)$")
  set(TOLVAN_SOURCE_REVISION ${CMAKE_MATCH_1})
  set(TOLVAN_BUILT_ON ${CMAKE_MATCH_2})
else()
  string(REPEAT "0" 40 TOLVAN_SOURCE_REVISION)
  set(TOLVAN_BUILT_ON "")
  if(EXISTS ${_tolvan_build_info})
    file(STRINGS ${_tolvan_build_info} _tolvan_built_on_line REGEX "^#define TOLVAN_BUILT_ON \"[0-9: -]+\"$")
    if(_tolvan_built_on_line MATCHES "\"([0-9: -]+)\"")
      set(TOLVAN_BUILT_ON ${CMAKE_MATCH_1})
    endif()
  endif()
  if(TOLVAN_BUILT_ON STREQUAL "")
    string(TIMESTAMP TOLVAN_BUILT_ON "%Y-%m-%d %H:%M" UTC)
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in ${_tolvan_build_info} @ONLY)

# Resources shipped beside the client: <prefix>/bin/<executable> and <prefix>/share/tolvan/.
file(COPY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_BINARY_DIR}/share/tolvan)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources)
# The client's own pages: <prefix>/share/tolvan/web/.
file(COPY ${PROJECT_SOURCE_DIR}/web/ DESTINATION ${CMAKE_BINARY_DIR}/share/tolvan/web)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web)
# The pages' functions (web/bindings.js) also go into the client, which runs them in its pages.
file(READ ${PROJECT_SOURCE_DIR}/web/bindings.js TOLVAN_PAGE_BINDINGS_JS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/PageBindingsScript.h.in
  ${CMAKE_BINARY_DIR}/generated/browser/PageBindingsScript.h @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/web/bindings.js)
# The desktop entry that makes the client the handler of "qovtolvan://" links: <prefix>/share/applications/.
# A running client writes its own, with its executable's path, into the user's applications folder.
configure_file(${PROJECT_SOURCE_DIR}/desktop/com.qov.tolvan.desktop
  ${CMAKE_BINARY_DIR}/share/applications/com.qov.tolvan.desktop COPYONLY)
# Its icon ("Icon=com.qov.tolvan") in the icon theme every desktop falls back to.
foreach(_tolvan_icon_size 16 24 32 48 64 72 96 128 256)
  configure_file(${PROJECT_SOURCE_DIR}/resources/icons/tolvan-${_tolvan_icon_size}.png
    ${CMAKE_BINARY_DIR}/share/icons/hicolor/${_tolvan_icon_size}x${_tolvan_icon_size}/apps/com.qov.tolvan.png COPYONLY)
endforeach()
# The trusted root certificates shipped with the client: the distribution's CA bundle, which
# the client installs as its only trust store.
set(TOLVAN_ROOT_CA_SOURCE /etc/ssl/certs/ca-certificates.crt CACHE FILEPATH "PEM bundle shipped as rootCA.pem")
if(EXISTS ${TOLVAN_ROOT_CA_SOURCE})
  configure_file(${TOLVAN_ROOT_CA_SOURCE} ${CMAKE_BINARY_DIR}/share/tolvan/rootCA.pem COPYONLY)
endif()
