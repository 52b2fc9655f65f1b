"""Prints the folder where this interpreter looks for packages installed
under the prefix given as the argument, from its own sysconfig: the install
scheme whose data folder is that prefix (Debian's posix_local for
/usr/local, deb_system for /usr), else the plain prefix scheme under it."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
names = sysconfig.get_scheme_names()
for scheme in (sysconfig.get_default_scheme(), "deb_system", "posix_prefix"):
    if scheme in names and os.path.normpath(sysconfig.get_path("data", scheme)) == prefix:
        print(sysconfig.get_path("platlib", scheme))
        break
else:
    print(sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix}))
