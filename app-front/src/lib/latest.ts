// Replies that arrive after a newer request of the same routine are dropped: each request takes
// a ticket, and only the holder of the newest ticket may apply its reply.
export class Latest {
  private current = 0;

  take(): number {
    this.current += 1;
    return this.current;
  }

  // Makes every reply in flight stale without starting a new request.
  drop(): void {
    this.current += 1;
  }

  isLatest(ticket: number): boolean {
    return ticket === this.current;
  }
}
