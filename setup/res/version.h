// Version of setup.exe and of its language libraries, kept in one place.
#define VERSION_BINARY 1,0,0,0
#define VERSION_TEXT "1.00"
#define VERSION_COMPANY "Ovalo Software"
#define VERSION_COPYRIGHT "Copyright (c) Ovalo Software"
