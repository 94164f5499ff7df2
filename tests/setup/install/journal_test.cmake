# The English language library gives the texts.
add_dependencies(${name} languages)
