# The build's identity, fixed when the tree is configured.
string(TIMESTAMP TOLVAN_BUILT_ON "%Y-%m-%d %H:%M" UTC)
set(TOLVAN_VERSION_TEXT "${PROJECT_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildInfo.h.in
  ${CMAKE_BINARY_DIR}/generated/client_base/BuildInfo.h @ONLY)

# Resources shipped beside the client: <prefix>/bin/<executable> and <prefix>/share/tolvan/.
file(COPY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_BINARY_DIR}/share/tolvan)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources)
