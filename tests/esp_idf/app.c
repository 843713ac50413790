/* What ESP-IDF's startup does for the example here: call app_main. */
void app_main(void);

int main(void) {
    app_main();
    return 0;
}
