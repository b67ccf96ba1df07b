# The build's identity, fixed when the tree is configured.
string(TIMESTAMP TOLVAN_BUILT_ON "%Y-%m-%d %H:%M" UTC)
set(TOLVAN_VERSION_TEXT "${PROJECT_VERSION}")
# The source revision the client is built from (40 hexadecimal digits; zeros outside a checkout).
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE TOLVAN_SOURCE_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _tolvan_git_result)
if(NOT _tolvan_git_result EQUAL 0 OR NOT TOLVAN_SOURCE_REVISION MATCHES "^[0-9a-f]+$")
  string(REPEAT "0" 40 TOLVAN_SOURCE_REVISION)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in
  ${CMAKE_BINARY_DIR}/generated/client_base/BuildInfo.h @ONLY)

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
