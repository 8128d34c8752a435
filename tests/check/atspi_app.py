"""The program's application object on the AT-SPI bus, by its process id."""
import sys
import time

import pyatspi


def application(pid, tries=300):
    for _ in range(tries):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid:
                return a
        time.sleep(0.1)
    sys.exit("the program is not on the accessibility bus")
