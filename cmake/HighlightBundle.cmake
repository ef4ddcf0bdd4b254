# Makes highlight.bundle.js from highlight.js's npm package: downloads the tarball once (checked
# against the registry's published SHA-512), then wraps lib/core.js and each language that
# lib/index.js registers, in that order, as CommonJS modules. The bundle defines `hljs` on the
# global object and nothing else. No node or npm is needed.
#
# cmake -DOUTPUT=<bundle> -DWORK=<folder> [-DTARBALL=<local copy>] -P HighlightBundle.cmake
set(_version 11.12.0)
set(_sha512 9db7d6a7244c70cacf3260f0241f9d857fde89a3cab5cd9107ed1066c92a2775a3440fc50d2d1ef6166bc7c102fe56c4bfc817cbdf057036cd6bf76ca4068932)
set(_url https://registry.npmjs.org/highlight.js/-/highlight.js-${_version}.tgz)

if(NOT TARBALL)
  set(TARBALL ${WORK}/highlight.js-${_version}.tgz)
endif()
if(EXISTS ${TARBALL})
  file(SHA512 ${TARBALL} _have)
  if(NOT _have STREQUAL _sha512)
    file(REMOVE ${TARBALL})
  endif()
endif()
if(NOT EXISTS ${TARBALL})
  file(DOWNLOAD ${_url} ${TARBALL} EXPECTED_HASH SHA512=${_sha512} STATUS _status TLS_VERIFY ON)
  list(GET _status 0 _code)
  if(NOT _code EQUAL 0)
    file(REMOVE ${TARBALL})
    message(FATAL_ERROR "Couldn't download highlight.js ${_version} from the npm registry: ${_status}")
  endif()
endif()
file(SHA512 ${TARBALL} _have)
if(NOT _have STREQUAL _sha512)
  message(FATAL_ERROR "${TARBALL} is not highlight.js ${_version}: its SHA-512 differs.")
endif()

set(_package ${WORK}/highlight.js-${_version})
file(REMOVE_RECURSE ${_package})
file(ARCHIVE_EXTRACT INPUT ${TARBALL} DESTINATION ${_package} PATTERNS package/lib/core.js package/lib/index.js
  package/lib/languages/*.js)
set(_lib ${_package}/package/lib)

function(_hl_module out name file)
  file(READ ${file} _text)
  set(${out} "${${out}}__modules['${name}'] = function (module, exports, require) {\n${_text}\n};\n" PARENT_SCOPE)
endfunction()

set(_bundle "// highlight.js ${_version} (BSD-3-Clause), wrapped for TovraHighlight.\n(function () {\nvar __modules = {};\n")
_hl_module(_bundle "./core" ${_lib}/core.js)
file(STRINGS ${_lib}/index.js _lines REGEX "registerLanguage")
set(_register "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "registerLanguage\\('([^']+)', require\\('\\./languages/([A-Za-z0-9_-]+)'\\)\\)")
    set(_id ${CMAKE_MATCH_1})
    set(_file ${CMAKE_MATCH_2})
    _hl_module(_bundle "./languages/${_file}" ${_lib}/languages/${_file}.js)
    string(APPEND _register "hljs.registerLanguage('${_id}', require('./languages/${_file}'));\n")
  endif()
endforeach()
string(APPEND _bundle "var __cache = {};\n"
  "var require = function (name) {\n"
  "  if (Object.prototype.hasOwnProperty.call(__cache, name)) return __cache[name].exports;\n"
  "  var module = { exports: {} };\n"
  "  __cache[name] = module;\n"
  "  __modules[name](module, module.exports, require);\n"
  "  return module.exports;\n"
  "};\n"
  "var hljs = require('./core');\n"
  "${_register}"
  "globalThis.hljs = hljs;\n"
  "})();\n")
file(WRITE ${OUTPUT}.tmp "${_bundle}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE_RECURSE ${_package})
