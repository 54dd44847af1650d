/* Port discovery from the registry. */
#ifndef PPPORTLIST_H
#define PPPORTLIST_H

/* Internal codes of the listing functions (reported as 1300 + last digit). */
#define PORTLIST_OPEN_KEY      701
#define PORTLIST_QUERY_KEY     702
#define PORTLIST_QUERY_VALUE   703
#define PORTLIST_MORE_PORTS    704
#define PORTLIST_NO_PORT       705
#define PORTLIST_NO_DRIVER     706

#define PORTLIST_USB_SERVICE   "halvex_usbcdc"

void PORT_ListPresent(char *text, unsigned long *sizeCount, unsigned long *status);
void PORT_ListByDriver(unsigned vendor, unsigned product, char *text, unsigned long *sizeCount,
                       unsigned long *status);
void PORT_ListByEnum(unsigned vendor, unsigned product, char *text, unsigned long *sizeCount,
                     unsigned long *status);
void PORT_ListByDevice(unsigned vendor, unsigned product, char *text, unsigned long *sizeCount,
                       unsigned long *status);
/* The list behind KPM_ListPort; the status is already 0 or 1301 to 1306. */
void PORT_ListKind(unsigned char kind, char *text, unsigned long *sizeCount,
                   unsigned long *status);

#endif
