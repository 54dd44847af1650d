/* Ends at once: one short process of the detector soak. */
int main(void)
{
    return 0;
}
