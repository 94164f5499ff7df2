# The shipment's fixtures (an archive), and a certificate with its key and
# another key made at build time for signing.
set(signing_fixtures ${CMAKE_BINARY_DIR}/fixtures/signing)
add_custom_command(OUTPUT ${signing_fixtures}/cert.pem
  COMMAND ${CMAKE_COMMAND} -E make_directory ${signing_fixtures}
  COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=Ovalo\ Test\ Signing
          -keyout ${signing_fixtures}/key.pem -out ${signing_fixtures}/cert.pem
  COMMAND openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ${signing_fixtures}/other.pem
  VERBATIM)
add_custom_target(signing_fixtures DEPENDS ${signing_fixtures}/cert.pem)
add_dependencies(${name} onefile_fixtures signing_fixtures languages setup)
