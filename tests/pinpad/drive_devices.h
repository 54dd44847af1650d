/* Driver commands of the device-family exports and host routines. */
#ifndef DRIVE_DEVICES_H
#define DRIVE_DEVICES_H

/* Number of arguments of a command of this part, -1 when unknown. */
int DEVICES_Arity(const char *command);
/* Runs the command; 0 when it is not one of this part. */
int DEVICES_Run(const char *command, char **args);

#endif
